#pragma once

#include <string>

namespace orvane {

// The per-user settings store: string values by section and name, kept under
// $XDG_CONFIG_HOME/Fax/ (default ~/.config/Fax/), readable by the user only.
// A value holds any bytes but NUL; one of 2000 bytes or more reads as "".
//
// The credentials USERNAME and PASSWORD are kept in the desktop's Secret
// Service when the session offers one (credential_store.h) and in the plain
// file only where none answers. Reading takes the secret first, else the
// plain file; writing a credential moves it into the Secret Service and
// removes its plain file.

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
