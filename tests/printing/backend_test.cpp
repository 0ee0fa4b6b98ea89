// The CUPS backend as CUPS runs it: a process with the job's arguments, the
// device URI and content type in its environment.

#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// Runs the installed backend as a child process and judges it by its exit code, its two output
// streams and the files it leaves in a spool folder. Each job test sets DEVICE_URI and then calls
// RunBackend, so the child inherits that value along with the spool root and content type the
// fixture has put in the environment. Those variables must still be set while the child runs,
// which is why they are held in scoped objects.
const std::string kBackend = std::string(orvane::test::kInstallDir) + "/backend/orvane";

// The files (not folders) below `folder`, links included, by their paths
// relative to it.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ignored;
    // With an error code passed in, a folder that does not exist gives an empty list instead of an
    // exception; tests that expect no files rely on this, as the fixture only names the spool root
    // and does not create it.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        // is_directory() follows links, so a link to a folder would be left out without the second
        // test.
        if (!entry.is_directory() || entry.is_symlink()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    // Directory iteration has no fixed order; sorting makes the result comparable.
    std::sort(files.begin(), files.end());
    return files;
}

struct BackendRun {
    int exitCode;
    std::string output;
    std::string errors;
};

// The backend with `arguments`, its standard input from `input`.
BackendRun RunBackend(const TempDir& dir, const std::vector<std::string>& arguments,
                      const std::string& input) {
    // sh takes the word after the script as $0 and the rest as "$@", so {"9", "nobody"} runs the
    // backend with exactly those two arguments. The exec puts the backend in the shell's place, so
    // the exit code is the backend's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <\"$IN\" >\"$OUT\" 2>\"$ERR\"",
                                     kBackend};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ScopedEnv in("IN", input);
    ScopedEnv out("OUT", dir / "out");
    ScopedEnv err("ERR", dir / "err");
    // The shell truncates both output files at each start, so runs sharing one folder do not see
    // each other's output.
    const ProcessOutcome outcome = RunProcessAndWait(argv);
    return {outcome.exitCode, ReadFileBytes(dir / "out"), ReadFileBytes(dir / "err")};
}

TEST(CupsBackend, WithoutArgumentsItListsBothPrinters) {
    TempDir dir;
    const BackendRun run = RunBackend(dir, {}, "/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "direct orvane:/lumioui \"Orvane\" \"Orvane cloud fax (LumioUI)\"\n"
                          "direct orvane:/norvikui \"Norvik\" \"Norvik fax (NorvikUI)\"\n");
}

class CupsBackendJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVANE_REQUIRE(geteuid() == 0, "CUPS runs the backend as root; it hands files to another user");
        WriteFileBytes(document, "%PDF-1.4\nnot much of a document\n");
    }
    // The folder is named by number, not by name: where nobody has uid 65534, this gives root +
    // "/65534/". The closing slash lets callers append a file name directly.
    std::string UserFolder() const { return root + "/" + std::to_string(getpwnam("nobody")->pw_uid) + "/"; }

    // Members are initialised in the order declared: dir must come before the paths built from it,
    // and root before spoolRoot.
    TempDir dir;
    std::string root = dir / "spool";
    std::string document = dir / "printed.pdf";
    ScopedEnv spoolRoot{"ORVANE_SPOOL_ROOT", root};
    ScopedEnv contentType{"CONTENT_TYPE", "application/pdf"};
};

TEST_F(CupsBackendJobTest, AJobFromAFileOrFromStandardInputReachesItsUser) {
    struct Case {
        const char* how;
        std::string uri;
        std::vector<std::string> arguments;
        std::string expectedFile;
    };
    // A sixth argument names the file to print; with only five, the backend reads standard input.
    // The expected name joins the job id and the program in the URI, so "7" and "orvane:/lumioui"
    // give "7-lumioui".
    const Case cases[] = {
        {"from a file to LumioUI",
         "orvane:/lumioui",
         {"7", "nobody", "Memo", "1", "", document},
         "7-lumioui"},
        {"from standard input to NorvikUI",
         "orvane:/norvikui",
         {"8", "nobody", "Memo", "1", ""},
         "8-norvikui"},
    };
    for (const auto& c : cases) {
        ScopedEnv uri("DEVICE_URI", c.uri);
        const BackendRun run = RunBackend(dir, c.arguments, document);
        EXPECT_EQ(run.exitCode, 0) << c.how << ": " << run.errors;
        EXPECT_EQ(ReadFileBytes(UserFolder() + c.expectedFile + ".pdf"), ReadFileBytes(document)) << c.how;
        EXPECT_NE(
            ReadFileBytes(UserFolder() + c.expectedFile + ".info").find("content-type=application/pdf\n"),
            std::string::npos)
            << c.how;
    }
    // The backend made this folder itself; 0755 lets users pass through to their own folder while
    // only the owner can add entries.
    EXPECT_EQ(test::FileMode(root), 0755);
}

TEST_F(CupsBackendJobTest, JobsItCannotTakeAreCancelledWithAReasonInCupsLog) {
    struct Case {
        const char* what;
        std::string uri;
        std::vector<std::string> arguments;
    };
    // Each case spoils one thing and keeps the rest usable. Standard input holds a good document
    // even for the missing file, so falling back to it would show as a delivered job.
    const Case cases[] = {
        {"an unknown user", "orvane:/lumioui", {"9", "no such user", "t", "1", "", document}},
        {"a user that is a path", "orvane:/lumioui", {"9", "../nobody", "t", "1", "", document}},
        {"another device", "file:/tmp/x", {"9", "nobody", "t", "1", "", document}},
        {"an unknown program", "orvane:/../../bin/sh", {"9", "nobody", "t", "1", "", document}},
        {"a missing file", "orvane:/lumioui", {"9", "nobody", "t", "1", "", dir / "missing.pdf"}},
        {"too few arguments", "orvane:/lumioui", {"9", "nobody"}},
    };
    for (const auto& c : cases) {
        ScopedEnv uri("DEVICE_URI", c.uri);
        const BackendRun run = RunBackend(dir, c.arguments, document);
        // 5 is CUPS_BACKEND_CANCEL: CUPS drops the job instead of trying it again.
        EXPECT_EQ(run.exitCode, 5) << c.what;
        EXPECT_TRUE(run.errors.starts_with("ERROR: ")) << c.what << ": " << run.errors;
        EXPECT_EQ(FilesBelow(root), std::vector<std::string>{}) << c.what << ": nothing is written anywhere";
    }
}

TEST_F(CupsBackendJobTest, AnEmptyDocumentFailsTheJobWithAReasonAndTellsTheUser) {
    // What a queue whose filter is missing hands on: no byte at all.
    const std::string empty = dir / "empty.ps";
    WriteFileBytes(empty, "");
    ScopedEnv uri("DEVICE_URI", "orvane:/norvikui");
    struct Case {
        const char* how;
        std::vector<std::string> arguments;
        std::string notice;
    };
    // Five arguments, then six, to take both ways a document comes in; standard input is empty in
    // both runs.
    const Case cases[] = {
        {"from standard input", {"11", "nobody", "Memo", "1", ""}, "11-norvikui.undelivered"},
        {"from a file", {"12", "nobody", "Memo", "1", "", empty}, "12-norvikui.undelivered"},
    };
    for (const auto& c : cases) {
        const BackendRun run = RunBackend(dir, c.arguments, empty);
        EXPECT_EQ(run.exitCode, 1) << c.how << ": the job failed, not cancelled nor delivered";
        EXPECT_TRUE(run.errors.starts_with("ERROR: the document is empty")) << c.how << ": " << run.errors;
        EXPECT_TRUE(fs::exists(UserFolder() + c.notice)) << c.how;
    }
    std::vector<std::string> entries;
    // Lists hidden names too, so a leftover temporary file would break the exact match below.
    for (const auto& entry : fs::directory_iterator(UserFolder())) {
        entries.push_back(entry.path().filename());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"11-norvikui.undelivered", "12-norvikui.undelivered"}))
        << "no job, no piece of one";
}

TEST_F(CupsBackendJobTest, ASpoolRootOthersCanWriteTakesNoJob) {
    fs::create_directory(root);
    // Set separately because the umask applies to create_directory: with 022 the folder would come
    // out as 0755, which others cannot write.
    fs::permissions(root, fs::perms::all);
    ScopedEnv uri("DEVICE_URI", "orvane:/lumioui");
    const BackendRun run = RunBackend(dir, {"10", "nobody", "t", "1", "", document}, document);
    // 6 is CUPS_BACKEND_RETRY, which keeps the job queued, unlike the 5 expected for jobs that can
    // never succeed.
    EXPECT_EQ(run.exitCode, 6) << "tried again once the folder is fixed";
    EXPECT_TRUE(run.errors.starts_with("ERROR: ")) << run.errors;
    // Stricter than FilesBelow: even an empty user folder would fail this.
    EXPECT_TRUE(fs::is_empty(root));
}

} // namespace
} // namespace orvane
