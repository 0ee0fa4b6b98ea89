#include "page_count.h"

#include "platform/process_runner.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvane {

namespace {

constexpr std::size_t kHeaderBytes = 64 * 1024;
constexpr const char* kPdfInfo = "/usr/bin/pdfinfo";
constexpr const char* kGhostscript = "/usr/bin/gs";
constexpr const char* kPdfMagic = "%PDF-";
constexpr const char* kPostScriptMagic = "%!";
constexpr const char* kPagesComment = "%%Pages:";
constexpr const char* kPagesLabel = "Pages:";
constexpr const char* kPageBoundingBox = "%%BoundingBox:";
constexpr const char* kAtEnd = "(atend)";

std::string StartOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(kHeaderBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string EndOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size <= 0) {
        return {};
    }
    const std::streamoff from = size > static_cast<std::streamoff>(kHeaderBytes) ? size - kHeaderBytes : 0;
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(size - from), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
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

int PdfPages(const std::string& path) {
    const ProcessOutcome run =
        RunProcessAndWait({kPdfInfo, path}, {StreamMode::Null, StreamMode::Capture, StreamMode::Null});
    return run.exitCode == 0 ? std::max(0, NumberAfterLabel(run.captured, kPagesLabel, false)) : 0;
}

int DrawnPostScriptPages(const std::string& path) {
    const ProcessOutcome run =
        RunProcessAndWait({kGhostscript, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", path},
                          {StreamMode::Null, StreamMode::Null, StreamMode::Capture});
    int pages = 0;
    std::istringstream lines(run.captured);
    std::string line;
    while (std::getline(lines, line)) {
        pages += line.compare(0, std::char_traits<char>::length(kPageBoundingBox), kPageBoundingBox) == 0;
    }
    return pages;
}

} // namespace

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

int CountPages(const std::string& path) {
    const std::string header = StartOf(path);
    if (header.rfind(kPdfMagic, 0) == 0) {
        return PdfPages(path);
    }
    if (header.rfind(kPostScriptMagic, 0) == 0) {
        const int declared = DeclaredPostScriptPages(header, EndOf(path));
        return declared > 0 ? declared : DrawnPostScriptPages(path);
    }
    return 0;
}

} // namespace orvane
