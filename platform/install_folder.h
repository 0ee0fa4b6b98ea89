#pragma once

#include <string>

namespace orvane {

// The folder of a program file with a trailing '/': the path cut after its
// last '/', unchanged when it has none.
std::string InstallFolderOf(const std::string& programPath);

// The folder that holds the running program, with a trailing '/'.
std::string GetInstallFolder();

// The running program's own full path ("" when it cannot be read).
std::string GetProgramPath();

} // namespace orvane
