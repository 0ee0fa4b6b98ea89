#include "base_folder.h"

#include "platform/environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORVANE_NORVIK_DESIGN_HOME
#define ORVANE_NORVIK_DESIGN_HOME "/opt/norvik"
#endif

namespace orvane {
namespace {

constexpr const char* kUserDataFolder = ".local/share";
constexpr const char* kBaseFolderName = "norvik";
constexpr mode_t kToolFolderMode = 0700;

// The files a base folder needs from the design, relative to either folder.
constexpr const char* kDesignFiles[] = {"Xtra/cvpage.pdf", "Xtra/PD/stamptk", "Xtra/PD/gs"};

std::string UserDataFolder() {
    const std::string configured = EnvironmentSetting("XDG_DATA_HOME");
    // A relative XDG path is to be ignored, as the base directory rules say.
    if (!configured.empty() && configured.front() == '/') {
        return WithTrailingSlash(configured);
    }
    return WithTrailingSlash(EnvironmentSetting("HOME")) + kUserDataFolder + "/";
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool UsesDefaultBaseFolder() {
    return EnvironmentSetting(kNorvikHomeVariable).empty();
}

std::string NorvikBaseFolder() {
    if (!UsesDefaultBaseFolder()) {
        return WithTrailingSlash(EnvironmentSetting(kNorvikHomeVariable));
    }
    return UserDataFolder() + kBaseFolderName + "/";
}

std::string NorvikDesignFolder() {
    const std::string configured = EnvironmentSetting(kNorvikDesignVariable);
    return WithTrailingSlash(configured.empty() ? ORVANE_NORVIK_DESIGN_HOME : configured);
}

void LinkInstalledDesign(const std::string& baseFolder) {
    const std::string base = WithTrailingSlash(baseFolder);
    const std::string design = NorvikDesignFolder();
    mkdir((base + "Xtra").c_str(), kToolFolderMode);
    mkdir((base + "Xtra/PD").c_str(), kToolFolderMode);
    for (const char* file : kDesignFiles) {
        if (!Exists(base + file) && Exists(design + file)) {
            // Without the link the cover page lacks its design; the send
            // says which file is missing, and this says why.
            if (symlink((design + file).c_str(), (base + file).c_str()) != 0 && errno != EEXIST) {
                std::fprintf(stderr, "norvikui: %s cannot be linked to %s: %s\n", (base + file).c_str(),
                             (design + file).c_str(), std::strerror(errno));
            }
        }
    }
}

} // namespace orvane
