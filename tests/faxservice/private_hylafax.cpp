/*
 * Drives a fax server through the command in kPrivateHylafax and reads its spool folder back for
 * tests. Both start methods build an argument list and pass it to Started, which runs the command,
 * keeps the first line of its output as the host and notes whether a later Stop has anything to
 * end. Queue parses the q files under sendq into jobs keyed by id, and DocumentBytes loads a
 * document by its path relative to the spool.
 */
#include "tests/faxservice/private_hylafax.h"

#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace orvane::test {

namespace fs = std::filesystem;

QueueFile ReadQueueFile(const std::string& path) {
    QueueFile file;
    std::istringstream lines(ReadFileBytes(path));
    for (std::string line; std::getline(lines, line);) {
        // Split at the first colon, so a value may hold colons of its own: "a:b:c" becomes key "a"
        // with value "b:c". A line without a colon is skipped.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            file[line.substr(0, colon)].push_back(line.substr(colon + 1));
        }
    }
    return file;
}

std::string One(const QueueFile& file, const std::string& key) {
    const auto found = file.find(key);
    return found == file.end() || found->second.empty() ? "<none>" : found->second.front();
}

std::string PrivateHylafax::Start(const std::string& port) {
    std::vector<std::string> argv = {kPrivateHylafax, "start", spool_};
    if (!port.empty()) {
        argv.push_back(port);
    }
    return Started(argv, "");
}

std::string PrivateHylafax::StartRequiringPassword(const std::string& user, const std::string& password) {
    return Started({kPrivateHylafax, "start", spool_, "--password-for", user}, password + "\n");
}

std::string PrivateHylafax::Started(const std::vector<std::string>& argv, const std::string& input) {
    ProcessOptions options{input.empty() ? StreamMode::Null : StreamMode::Text, StreamMode::Capture};
    options.inputText = input;
    const ProcessOutcome started = RunProcessAndWait(argv, options);
    EXPECT_EQ(started.exitCode, 0) << started.captured;
    // Without a line break find gives npos, and substr then takes the whole output.
    host_ = started.captured.substr(0, started.captured.find('\n'));
    // A failed start leaves this false, so Stop and the destructor do not run the stop command for
    // it.
    running_ = started.exitCode == 0;
    return host_;
}

void PrivateHylafax::Stop() {
    if (running_) {
        RunProcessAndWait({kPrivateHylafax, "stop", spool_}, {StreamMode::Null});
        running_ = false;
    }
}

std::map<int, QueueFile> PrivateHylafax::Queue(std::size_t expected) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::map<int, QueueFile> jobs = Queue();
    // A job count at or above `expected` ends the wait at once. Past the deadline the last look is
    // returned, even when short.
    while (jobs.size() < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        jobs = Queue();
    }
    return jobs;
}

std::map<int, QueueFile> PrivateHylafax::Queue() const {
    std::map<int, QueueFile> jobs;
    std::error_code ignored; // a folder being rewritten reads as it can
    for (const auto& entry : fs::directory_iterator(spool_ + "/sendq", ignored)) {
        const std::string name = entry.path().filename();
        // The digit check keeps std::stoi below from throwing on a name with no number: "q12"
        // becomes job 12, while "q" and "qx" are passed over.
        if (name.size() > 1 && name[0] == 'q' && std::isdigit(static_cast<unsigned char>(name[1]))) {
            QueueFile file = ReadQueueFile(entry.path());
            // Gone or being rewritten by faxq this moment: seen at the next look.
            if (!file.empty()) {
                jobs[std::stoi(name.substr(1))] = std::move(file);
            }
        }
    }
    return jobs;
}

std::string PrivateHylafax::DocumentBytes(const std::string& document) const {
    return ReadFileBytes(spool_ + "/" + document);
}

} // namespace orvane::test
