#include "page_count.h"

#include "platform/file_descriptor.h"
#include "platform/job_file.h"
#include "platform/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr std::size_t kHeaderBytes = 64 * 1024;
constexpr const char* kPdfInfo = "/usr/bin/pdfinfo";
constexpr const char* kGhostscript = "/usr/bin/gs";
constexpr const char* kPdfMagic = "%PDF-";
constexpr const char* kPostScriptMagic = "%!";
constexpr const char* kPagesComment = "%%Pages:";
constexpr const char* kPagesLabel = "Pages:";
constexpr const char* kAtEnd = "(atend)";
constexpr const char* kPageComment = "%%Page:";
constexpr const char* kBeginDocument = "%%BeginDocument:";
constexpr const char* kEndDocument = "%%EndDocument";
// How CUPS's pstops names a document without page comments that it wraps
// as a single page: its own "%%Pages: 1" then says nothing of the pages.
constexpr const char* kNonConformingName = "nondsc";
// Ghostscript's null device draws nothing, far quicker than the bbox
// device; the page device still counts each page put out.
constexpr const char* kDrawnPagesLabel = "PageCount:";
constexpr const char* kPrintDrawnPages = "(PageCount: ) print currentpagedevice /PageCount get == flush";
// Enough of a line to tell its comment; the rest of a long line is skipped.
constexpr std::size_t kCommentPrefixBytes = 64;
constexpr std::size_t kScanChunkBytes = 256 * 1024;

// Up to kHeaderBytes of `file` from `offset` on; fewer at its end or on a
// read error.
std::string BytesAt(int file, off_t offset) {
    std::string bytes(kHeaderBytes, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read =
            pread(file, bytes.data() + got, bytes.size() - got, offset + static_cast<off_t>(got));
        if (read <= 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

// The start and the end of a document, where the magic and the page
// comments are; nullopt when it is not a regular file that can be read.
struct DocumentEnds {
    off_t size = 0;
    std::string header;
    std::string trailer;
};

std::optional<DocumentEnds> ReadDocumentEnds(const std::string& path) {
    const FileDescriptor file(OpenRegularFileForReading(path));
    struct stat info {};
    if (!file.valid() || fstat(file.get(), &info) != 0) {
        return std::nullopt;
    }
    DocumentEnds ends;
    ends.size = info.st_size;
    ends.header = BytesAt(file.get(), 0);
    const off_t tail = static_cast<off_t>(kHeaderBytes);
    ends.trailer = ends.size > tail ? BytesAt(file.get(), ends.size - tail) : ends.header;
    return ends;
}

ProcessOptions CounterOptions(const PageCountOptions& options, StreamMode output, StreamMode error) {
    ProcessOptions process{StreamMode::Null, output, error};
    process.timeLimit = options.timeLimit;
    process.stop = options.stop;
    return process;
}

// The number after `label` at the start of a line of `text`; -1 when none.
int NumberAfterLabel(const std::string& text, const std::string& label, bool lastOne) {
    int found = -1;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, label.size(), label) != 0) {
            continue;
        }
        std::istringstream rest(line.substr(label.size()));
        int value = -1;
        if (rest >> value && value >= 0) {
            found = value;
            if (!lastOne) {
                return found;
            }
        }
    }
    return found;
}

std::optional<int> PdfPages(const std::string& path, const PageCountOptions& options) {
    const ProcessOutcome run =
        RunProcessAndWait({kPdfInfo, path}, CounterOptions(options, StreamMode::Capture, StreamMode::Null));
    if (run.exitCode != 0 || run.timedOut || run.abandoned) {
        return std::nullopt;
    }
    const int pages = NumberAfterLabel(run.captured, kPagesLabel, false);
    return pages >= 0 ? std::optional<int>(pages) : std::nullopt;
}

// A PostScript string holding `bytes`, every byte written as an octal
// escape, so that no byte of a path can end the string or mean anything.
std::string PostScriptStringOf(const std::string& bytes) {
    constexpr int kOctalDigits = 3;
    std::string text = "(";
    for (const char byte : bytes) {
        char escaped[kOctalDigits + 2];
        std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(byte));
        text += escaped;
    }
    return text + ")";
}

// What a count's Ghostscript prints: one line with kDrawnPagesLabel once
// the document has been drawn to its end.
std::optional<int> DrawnPagesOf(const ProcessOutcome& run) {
    if (run.exitCode != 0 || run.timedOut || run.abandoned) {
        return std::nullopt;
    }
    const int pages = NumberAfterLabel(run.captured, kDrawnPagesLabel, true);
    return pages >= 0 ? std::optional<int>(pages) : std::nullopt;
}

// Only a run to the end tells how many pages there are; one cut short
// (an error in the document, the limit, a stop, a "quit" of its own) has
// drawn just some, and does not print the count.
std::optional<int> DrawnPostScriptPages(const std::string& path, const PageCountOptions& options) {
    const ProcessOutcome run =
        RunProcessAndWait({kGhostscript, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", "-f",
                           path, "-c", kPrintDrawnPages},
                          CounterOptions(options, StreamMode::Capture, StreamMode::Null));
    return DrawnPagesOf(run);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The page comments of the whole file at `path`; nullopt when it cannot be
// read to its end.
std::optional<PageComments> ScanPageCommentsOfFile(const std::string& path) {
    const FileDescriptor file(OpenRegularFileForReading(path));
    if (!file.valid()) {
        return std::nullopt;
    }
    PageCommentScan scan;
    std::string chunk(kScanChunkBytes, '\0');
    for (;;) {
        const ssize_t got = read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return scan.Finish();
        }
        scan.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
}

// A PostScript document's pages as its structure tells them: its
// "%%Pages:" count, else its "%%Page:" comments; nullopt when it does not
// tell (no comments, or a wrapped document that has none of its own).
std::optional<int> PostScriptPagesByStructure(const std::string& path, const DocumentEnds& document) {
    const std::optional<PageComments> comments = ScanPageCommentsOfFile(path);
    if (!comments || comments->wrapsNonConforming) {
        return std::nullopt;
    }
    const int declared = DeclaredPostScriptPages(document.header, document.trailer);
    if (declared > 0) {
        return declared;
    }
    return comments->pages > 0 ? std::optional<int>(comments->pages) : std::nullopt;
}

} // namespace

void PageCommentScan::Feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte == '\n' || byte == '\r') {
            EndLine();
        } else if (line_.size() < kCommentPrefixBytes) {
            line_ += byte;
        }
    }
}

PageComments PageCommentScan::Finish() {
    EndLine();
    return found_;
}

// Pages of a document embedded in this one are its own, not this one's.
void PageCommentScan::EndLine() {
    const std::string_view line = line_;
    if (StartsWith(line, kBeginDocument)) {
        ++embedded_;
        std::string_view name = line.substr(std::char_traits<char>::length(kBeginDocument));
        name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
        found_.wrapsNonConforming = found_.wrapsNonConforming || StartsWith(name, kNonConformingName);
    } else if (StartsWith(line, kEndDocument) && embedded_ > 0) {
        --embedded_;
    } else if (StartsWith(line, kPageComment) && embedded_ == 0) {
        ++found_.pages;
    }
    line_.clear();
}

int DeclaredPostScriptPages(const std::string& header, const std::string& trailer) {
    const std::size_t comment = header.find(kPagesComment);
    if (comment == std::string::npos) {
        return -1;
    }
    const std::size_t lineEnd = header.find('\n', comment);
    const std::string line =
        header.substr(comment, lineEnd == std::string::npos ? lineEnd : lineEnd - comment);
    if (line.find(kAtEnd) != std::string::npos) {
        // The trailer's count is the last one in the file.
        return NumberAfterLabel(trailer, kPagesComment, true);
    }
    return NumberAfterLabel(line, kPagesComment, false);
}

namespace {

using DrawPages = std::function<std::optional<int>(const std::string&)>;

// CountPages, drawing a PostScript document the structure of which does
// not tell with `draw`.
std::optional<int> CountPagesDrawingWith(const std::string& path, const PageCountOptions& options,
                                         const DrawPages& draw) {
    const std::optional<DocumentEnds> document = ReadDocumentEnds(path);
    if (!document) {
        return std::nullopt;
    }
    if (document->size == 0) {
        return 0;
    }
    if (document->header.rfind(kPdfMagic, 0) == 0) {
        return PdfPages(path, options);
    }
    if (document->header.rfind(kPostScriptMagic, 0) == 0) {
        const std::optional<int> structured = PostScriptPagesByStructure(path, *document);
        return structured ? structured : draw(path);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> CountPages(const std::string& path, const PageCountOptions& options) {
    return CountPagesDrawingWith(
        path, options, [&](const std::string& document) { return DrawnPostScriptPages(document, options); });
}

PageCounter::PageCounter(std::string folder, PageCountOptions options, std::chrono::milliseconds idleLimit)
    : folder_(std::move(folder)), options_(options), idleLimit_(idleLimit), ready_(StartOne()),
      lastJob_(std::chrono::steady_clock::now()), preparer_([this] { PrepareInTurn(); }) {}

PageCounter::~PageCounter() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    lock.unlock();
    preparer_.join();
}

// Ghostscript waiting for its program on its input, allowed to read the
// folder's documents only.
std::unique_ptr<PreparedProcess> PageCounter::StartOne() const {
    return std::make_unique<PreparedProcess>(
        std::vector<std::string>{kGhostscript, "-q", "-dSAFER", "--permit-file-read=" + folder_ + "/",
                                 "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", "-"},
        CounterOptions(options_, StreamMode::Capture, StreamMode::Null));
}

// Keeps the ready one for another idle limit. The preparer, asleep until
// the old limit, sees the new one when it wakes.
void PageCounter::NoteJob() {
    const std::lock_guard lock(mutex_);
    lastJob_ = std::chrono::steady_clock::now();
}

// The ready one, if any; the next is due kPrepareAfter from now.
std::unique_ptr<PreparedProcess> PageCounter::TakeReady() {
    const std::lock_guard lock(mutex_);
    prepareAt_ = std::chrono::steady_clock::now() + kPrepareAfter;
    changed_.notify_all();
    return std::move(ready_);
}

// Whether no document has come for the idle limit. Callers hold the mutex.
bool PageCounter::IdleAt(TimePoint now) const {
    return now - lastJob_ >= idleLimit_;
}

// When the preparer has something to do: start the next Ghostscript, or end
// the ready one once it has waited the idle limit; nullopt when neither is
// pending, and the preparer sleeps until a count. Callers hold the mutex.
std::optional<PageCounter::TimePoint> PageCounter::NextDue() const {
    std::optional<TimePoint> due = prepareAt_;
    if (ready_) {
        const TimePoint idleEnd = lastJob_ + idleLimit_;
        due = due ? std::min(*due, idleEnd) : idleEnd;
    }
    return due;
}

void PageCounter::PrepareInTurn() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
        const std::optional<TimePoint> due = NextDue();
        if (!due) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_until(lock, *due, [&] { return closing_ || NextDue() != due; })) {
            continue; // closing, or a count moved the times on
        }
        const TimePoint now = std::chrono::steady_clock::now();
        std::unique_ptr<PreparedProcess> idle;
        if (ready_ && IdleAt(now)) {
            idle = std::move(ready_);
        }
        const bool prepare = prepareAt_ && now >= *prepareAt_ && !ready_ && !IdleAt(now);
        if (prepareAt_ && now >= *prepareAt_) {
            prepareAt_.reset();
        }
        lock.unlock();
        idle.reset(); // killed and reaped outside the lock: a count may take its turn meanwhile
        std::unique_ptr<PreparedProcess> next = prepare ? StartOne() : nullptr;
        lock.lock();
        if (next && !ready_) {
            ready_ = std::move(next);
        }
    }
}

std::optional<int> PageCounter::Count(const std::string& path) {
    NoteJob();
    return CountPagesDrawingWith(path, options_, [this](const std::string& document) {
        if (document.rfind(folder_ + "/", 0) != 0) {
            return DrawnPostScriptPages(document, options_);
        }
        const std::unique_ptr<PreparedProcess> ghostscript = TakeReady();
        if (!ghostscript || !ghostscript->started()) {
            return DrawnPostScriptPages(document, options_);
        }
        const ProcessOutcome run =
            ghostscript->Run(PostScriptStringOf(document) + " run " + kPrintDrawnPages + "\n");
        const bool diedWaiting = run.exitCode < 0 && !run.timedOut && !run.abandoned;
        return diedWaiting ? DrawnPostScriptPages(document, options_) : DrawnPagesOf(run);
    });
}

} // namespace orvane
