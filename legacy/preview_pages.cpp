/*
 * Turns a document into numbered JPEG files in a preview folder and follows that work from
 * outside. RasterizeDocument draws in the calling process with Ghostscript, loaded on first use,
 * while PreviewRendering starts a separate renderer program and is polled through Check. The image
 * files in the folder are the measure of progress, so images left from an earlier document would
 * be counted as pages unless ClearPreviewFolder ran first. Folder strings must end in '/', as
 * GetPreviewFolder returns them, because file names are appended directly.
 */
#include "preview_pages.h"

#include "legacy/trace.h"
#include "platform/environment.h"
#include "platform/install_folder.h"
#include "platform/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <ghostscript/iapi.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kPreviewFolderName = "/NorvikPreview/";
constexpr mode_t kPreviewFolderMode = 0700;
constexpr const char* kImageExtension = ".jpg";
// Ghostscript puts the page number in place of %03d. The padding with zeros lets a sort by name
// put page 2 ("002") before page 10 ("010").
constexpr const char* kPageNumberAndImage = "%03d.jpg";
constexpr const char* kPostScriptExtensions[] = {".ps", ".PS"};

constexpr const char* kPageTimeLimitSetting = "ORVANE_PREVIEW_PAGE_SECONDS";

// Ghostscript's library holds one instance per process at a time.
std::mutex ghostscriptLibrary;

// The library's four calls. It is loaded when the first preview is drawn,
// not when NorvikUI starts: it brings some forty libraries of its own, which
// would make the window take far longer to appear.
struct GhostscriptCalls {
    // The types come from the library's header through decltype, which names the functions without
    // linking to them.
    decltype(&gsapi_new_instance) newInstance = nullptr;
    decltype(&gsapi_init_with_args) initWithArgs = nullptr;
    decltype(&gsapi_exit) exit = nullptr;
    decltype(&gsapi_delete_instance) deleteInstance = nullptr;
};

template <typename Call> bool Find(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// nullptr when the library or one of its calls cannot be found (said once
// in the trace).
const GhostscriptCalls* LoadGhostscript() {
    // The static is set up once, even when several threads arrive together, and a failure is
    // remembered too, so later calls do not try again. The library is not closed on success, since
    // the stored pointers lead into it.
    static const GhostscriptCalls* const loaded = []() -> const GhostscriptCalls* {
        static GhostscriptCalls calls;
        void* library = dlopen(ORVANE_GHOSTSCRIPT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library && Find(library, "gsapi_new_instance", calls.newInstance) &&
            Find(library, "gsapi_init_with_args", calls.initWithArgs) &&
            Find(library, "gsapi_exit", calls.exit) &&
            Find(library, "gsapi_delete_instance", calls.deleteInstance)) {
            return &calls;
        }
        // Read before anything else can use the loader, because dlerror reports the latest failure
        // and then clears it.
        const char* why = dlerror();
        NorvikTrace(std::string("the Ghostscript library cannot be loaded: ") +
                    (why ? why : "unknown reason"));
        return nullptr;
    }();
    return loaded;
}

// In an output file name Ghostscript takes '%' as the start of a page number format, and "%%" as a
// plain percent sign.
std::string DoubledPercents(const std::string& text) {
    std::string doubled;
    for (const char c : text) {
        doubled += c;
        if (c == '%') {
            doubled += '%';
        }
    }
    return doubled;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that contained `what` would
    // not be replaced again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// The name must be longer than the extension, so a file called just ".jpg" does not count; the
// match is case-sensitive.
bool IsImageName(const std::string& name) {
    const std::size_t length = std::char_traits<char>::length(kImageExtension);
    return name.size() > length && name.compare(name.size() - length, length, kImageExtension) == 0;
}

// The regular "*.jpg" files of a folder, by name.
std::vector<std::string> ImageNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        return names;
    }
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // lstat does not follow symbolic links, so a link named like an image is neither listed
        // nor deleted by the callers.
        if (IsImageName(name) && lstat((folder + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// waitpid without waiting, again when a signal interrupts it.
pid_t ReapNow(pid_t pid, int& status) {
    // 0 means that the child is still running; `status` holds a result only when the pid itself is
    // returned.
    pid_t ended = 0;
    do {
        ended = waitpid(pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    return ended;
}

// Waits until the child is gone, which is short after SIGKILL, and leaves no zombie behind.
void ReapAfterKill(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string GetPreviewFolder(const std::string& documentsFolder) {
    // Without a documents folder the preview would land in the root folder.
    if (documentsFolder.empty()) {
        return {};
    }
    std::error_code ignored;
    // The error is dropped because the mkdir below fails as well when the parent folder is
    // missing.
    std::filesystem::create_directories(documentsFolder, ignored);
    const std::string folder = documentsFolder + kPreviewFolderName;
    if (mkdir(folder.c_str(), kPreviewFolderMode) != 0 && errno != EEXIST) {
        return {};
    }
    return folder;
}

void ClearPreviewFolder(const std::string& folder) {
    // Makes the folder when it is missing; for one that exists the call fails without effect.
    // Files other than images stay.
    mkdir(folder.c_str(), kPreviewFolderMode);
    for (const auto& name : ImageNames(folder)) {
        unlink((folder + name).c_str());
    }
}

// "a.ps" gives "a%03d.jpg", and "report.pdf" gives "report.pdf%03d.jpg". Percent signs of the name
// are doubled before the format is added; the other order would double the format's own sign.
std::string PageImageNamePattern(const std::string& documentPath) {
    const std::size_t slash = documentPath.rfind('/');
    std::string name =
        DoubledPercents(slash == std::string::npos ? documentPath : documentPath.substr(slash + 1));
    bool numbered = false;
    for (const char* extension : kPostScriptExtensions) {
        if (name.find(extension) != std::string::npos) {
            name = ReplaceAll(name, extension, kPageNumberAndImage);
            numbered = true;
        }
    }
    return numbered ? name : name + kPageNumberAndImage;
}

std::vector<std::string> RasterizeArguments(const std::string& documentPath, const std::string& folder) {
    // The first entry stands where a program name would, and Ghostscript skips it. Only the output
    // path has its percent signs doubled; the input path is used as it is.
    return {"pdf2img",       "-dNOPAUSE",
            "-dBATCH",       "-dSAFER",
            "-sDEVICE=jpeg", "-sOutputFile=" + DoubledPercents(folder) + PageImageNamePattern(documentPath),
            documentPath};
}

void RasterizeDocument(const std::string& documentPath, const std::string& folder) {
    std::vector<std::string> arguments = RasterizeArguments(documentPath, folder);
    // Holds pointers into `arguments`, which must stay unchanged until the library call is over.
    // The count is passed along, so no null entry ends the list.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    // Held until the instance is deleted, so a second thread waits here for the whole document.
    const std::lock_guard<std::mutex> oneInstance(ghostscriptLibrary);
    const GhostscriptCalls* gs = LoadGhostscript();
    void* instance = nullptr;
    if (!gs || gs->newInstance(&instance, nullptr) != 0) {
        return;
    }
    // What the library reports is not needed: the images it wrote are the
    // outcome, and a document it cannot read leaves none.
    gs->initWithArgs(instance, static_cast<int>(argv.size()), argv.data());
    // Ghostscript wants exit before the instance is deleted, also after a failed run.
    gs->exit(instance);
    gs->deleteInstance(instance);
}

std::vector<std::string> ListPreviewImages(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& name : ImageNames(folder)) {
        paths.push_back(folder + name);
    }
    return paths;
}

std::string PreviewRendererPath() {
    return GetInstallFolder() + kPreviewRendererName;
}

std::chrono::seconds PreviewPageTimeLimit() {
    return SecondsSetting(kPageTimeLimitSetting, kDefaultPageTimeLimit);
}

PreviewRendering::~PreviewRendering() {
    Stop();
}

void PreviewRendering::Start(const std::string& renderer, const std::string& documentPath,
                             const std::string& folder, std::chrono::steady_clock::duration pageTimeLimit) {
    // Comes before folder_ changes, because stopping a running renderer counts the images of its
    // own folder.
    Stop();
    folder_ = folder;
    pagesSoFar_ = 0;
    pageTimeLimit_ = pageTimeLimit;
    // The clock starts here, so the limit covers the wait for the first page too.
    lastProgress_ = std::chrono::steady_clock::now();
    // Ghostscript's banner and page messages are nobody's business; its
    // complaints go where ours go.
    ProcessOptions options;
    options.input = StreamMode::Null;
    options.output = StreamMode::Null;
    const StartedProcess started =
        StartProcess({renderer, documentPath, folder, std::to_string(getpid())}, options);
    if (started.pid <= 0) {
        NorvikTrace("the preview renderer " + renderer +
                    " cannot be started: " + std::strerror(started.startError));
        state_ = RenderingState::Failed;
        return;
    }
    pid_ = started.pid;
    state_ = RenderingState::Running;
}

// Does not block and has to be called again and again: the end of the renderer and the time limit
// are noticed only here. Once the state is no longer Running, it is returned as it is.
RenderingState PreviewRendering::Check() {
    if (state_ != RenderingState::Running) {
        return state_;
    }
    const int pages = static_cast<int>(ImageNames(folder_).size());
    const auto now = std::chrono::steady_clock::now();
    // A change in the count restarts the clock, so the limit holds per page and not for the
    // document: with 30 seconds, a page every 20 seconds can go on for hours.
    if (pages != pagesSoFar_) {
        pagesSoFar_ = pages;
        lastProgress_ = now;
    }
    int status = 0;
    const pid_t ended = ReapNow(pid_, status);
    if (ended == pid_) {
        pid_ = -1;
        // A renderer ended by a signal has no exit code, so it counts as failed, as does one with
        // another code.
        const bool done = WIFEXITED(status) && WEXITSTATUS(status) == kRendererDone;
        Finish(done ? RenderingState::Ended : RenderingState::Failed);
    } else if (ended < 0) {
        // Not our child any more (someone else reaped it): nothing to wait for.
        pid_ = -1;
        Finish(RenderingState::Failed);
    } else if (now - lastProgress_ >= pageTimeLimit_) {
        NorvikTrace("the preview renderer made no page for too long and is stopped");
        Stop();
    }
    return state_;
}

// Can be called in any state. A finished rendering keeps its result, since its pid is already
// cleared; a running one is killed and becomes Failed.
void PreviewRendering::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        ReapAfterKill(pid_);
        pid_ = -1;
    }
    if (state_ == RenderingState::Running) {
        Finish(RenderingState::Failed);
    }
}

void PreviewRendering::Finish(RenderingState state) {
    state_ = state;
    // Counted again because the renderer may have written images between the count in Check and
    // its end; those made before a failure are included.
    pagesSoFar_ = static_cast<int>(ImageNames(folder_).size());
}

} // namespace orvane
