// One NorvikUI start as far as the single instance goes, in a process of its
// own, for tests with real processes.
//
// single_instance_tool <instance name> <record file> [arguments...]
//
// The first instance appends its own command line and every handed-over one
// to <record file>, each followed by a NUL byte, and runs until a hand-off
// holds "--quit" (or SIGTERM). A later start hands its command line over and
// exits with 0, or with 3 when it could not.

#include "legacy/single_instance.h"
#include "platform/command_line.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kExpectedLeadingArguments = 3;
constexpr int kHandOffFailed = 3;
constexpr const char* kQuitSwitch = "--quit";

class RecordingInstance : public orvane::CSingleInstance {
public:
    explicit RecordingInstance(std::string recordFile) : recordFile_(std::move(recordFile)) {}
    ~RecordingInstance() override { ReleaseInstance(); }

    void Record(const std::string& commandLine) {
        std::ofstream out(recordFile_, std::ios::binary | std::ios::app);
        out << commandLine << '\0';
    }

    void WaitForQuit() {
        std::unique_lock<std::mutex> lock(mutex_);
        quit_.wait(lock, [this] { return quitting_; });
    }

protected:
    bool OnHandOff(const std::string& commandLine) override {
        Record(commandLine);
        if (commandLine.find(kQuitSwitch) != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex_);
            quitting_ = true;
            quit_.notify_all();
        }
        return true;
    }

private:
    std::string recordFile_;
    std::mutex mutex_;
    std::condition_variable quit_;
    bool quitting_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < kExpectedLeadingArguments) {
        std::fprintf(stderr, "usage: %s <instance name> <record file> [arguments...]\n", argv[0]);
        return 2;
    }
    // The command line as a later start hands it on: program path first.
    std::vector<const char*> rest = {argv[0]};
    for (int i = kExpectedLeadingArguments; i < argc; ++i) {
        rest.push_back(argv[i]);
    }
    const std::string commandLine =
        orvane::CommandLineWithProgram(argv[0], static_cast<int>(rest.size()), rest.data());
    RecordingInstance instance(argv[2]);
    if (!instance.ClaimInstance(argv[1], commandLine)) {
        return instance.HandOffFailed() ? kHandOffFailed : 0;
    }
    instance.Record(commandLine);
    instance.WaitForQuit();
    return 0;
}
