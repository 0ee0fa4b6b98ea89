// orvane-test-installer: stands in for the print-driver installer on the
// substitute service. It installs nothing; it only leaves a mark, so that a
// test can see that the updater started it.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kMarkVariable = "ORVANE_TEST_INSTALLER_MARK";
constexpr mode_t kOwnerReadWrite = 0600;
constexpr int kExitFailure = 1;

} // namespace

int main(int, char** argv) {
    const char* mark = std::getenv(kMarkVariable);
    if (!mark || !*mark) {
        std::puts("Orvane test installer: nothing to install");
        return 0;
    }
    const std::string text = std::string("started as ") + argv[0] + "\n";
    const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerReadWrite);
    if (fd < 0) {
        return kExitFailure;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written ? 0 : kExitFailure;
}
