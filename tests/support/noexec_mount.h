#pragma once

#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace orvane::test {

// A noexec tmpfs mounted on a folder for one test, and unmounted after it.
class ScopedNoexecMount {
public:
    explicit ScopedNoexecMount(const std::string& folder) : folder_(folder) {
        std::filesystem::create_directory(folder);
        mounted_ =
            mount("tmpfs", folder.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=0700") == 0;
    }
    ~ScopedNoexecMount() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    ScopedNoexecMount(const ScopedNoexecMount&) = delete;
    ScopedNoexecMount& operator=(const ScopedNoexecMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

} // namespace orvane::test
