/*
 * Reserves a file name by trying to create each candidate in turn until one is new. The created
 * file is the reservation itself, so it stays on disk for the caller to fill or remove.
 */
#include "unique_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr mode_t kOwnerOnlyFile = 0600;
constexpr int kPlainName = 1;
constexpr int kFirstCounter = 2;
// Far more files than one second can see; only stops the search when the
// folder is full of leftovers.
constexpr int kLastCounter = 9999;

std::string CountedName(const std::string& prefix, const std::string& stamp, int counter,
                        const std::string& extension) {
    std::string name = prefix + stamp;
    // Counter 1 adds nothing; counter 2 turns "a" + "b" + ".c" into "ab_2.c".
    if (counter >= kFirstCounter) {
        name += "_" + std::to_string(counter);
    }
    return name + extension;
}

} // namespace

std::optional<std::string> ReserveUniqueFile(const std::string& folder, const std::string& prefix,
                                             const std::string& stamp, const std::string& extension) {
    for (int counter = kPlainName; counter <= kLastCounter; ++counter) {
        const std::string path = folder + CountedName(prefix, stamp, counter, extension);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnlyFile);
        if (fd >= 0) {
            // Only the descriptor goes; the empty file keeps the name taken.
            close(fd);
            return path;
        }
        // Only a taken name is worth another number; a missing folder would fail the same way for
        // every counter.
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace orvane
