#pragma once

#include <string>

namespace orvane {

// The per-user settings store: string values by section and name, kept under
// $XDG_CONFIG_HOME/Fax/ (default ~/.config/Fax/), readable by the user only.
// A value holds any bytes but NUL; one of 2000 bytes or more reads as "".
//
// The credentials USERNAME and PASSWORD are kept in the desktop's Secret
// Service when the session offers one (credential_store.h), and in the
// user-only file only when none answers. Writing a credential to the Secret
// Service removes its file, so a file that is there holds the newer value:
// reading takes the file when there is one (left by a run without a Secret
// Service, or by an earlier version), else the secret. The file goes the
// next time the credential is written with a Secret Service at hand.

// The store's root folder with a trailing '/'.
std::string SettingsStoreFolder();

// The value, or "" when it is missing, too long or unreadable. Reading
// creates the section when it is missing.
std::string GetSetting(const std::string& section, const std::string& name);

// Stores the value; failures are silent and leave the old value in place.
void SetSetting(const std::string& section, const std::string& name, const std::string& value);

// The only section the programs use.
inline constexpr const char* kSettingsSection = "Settings";

} // namespace orvane
