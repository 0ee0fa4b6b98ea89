#pragma once

#include <string>

namespace orvane {

// NorvikUI's base folder, with a trailing '/': $NORVIK_HOME when set and
// not empty, else the user's own "$XDG_DATA_HOME/norvik/" (by default
// "~/.local/share/norvik/"). It receives the user's job settings file, the
// text page of each cover page and the fax jobs that Send leaves, so it is
// never a folder that users share. It holds the cover design
// ("Xtra/cvpage.pdf") and the tools ("Xtra/PD/stamptk", "Xtra/PD/gs").
std::string NorvikBaseFolder();

// Where an installation keeps the cover design and the tool links that every
// user's own base folder refers to: $NORVIK_DESIGN_HOME when set, else the
// folder fixed when the programs were built. With a trailing '/'.
std::string NorvikDesignFolder();

// True when the base folder is the user's own default one (no $NORVIK_HOME):
// only that folder is furnished from the installation's design.
bool UsesDefaultBaseFolder();

// Links the design's cover page and tools into `baseFolder` where it has
// none of its own (a file the user put there stays), making "Xtra/PD" with
// mode 0700 as needed. Failures are left to the cover page's steps, which
// report a missing tool.
void LinkInstalledDesign(const std::string& baseFolder);

// `folder` ending in one more '/' unless it ends in one already.
std::string WithTrailingSlash(std::string folder);

inline constexpr const char* kNorvikHomeVariable = "NORVIK_HOME";
inline constexpr const char* kNorvikDesignVariable = "NORVIK_DESIGN_HOME";

} // namespace orvane
