#pragma once
// The product's settings file in the install folder.
#include <string>

// Writes the fourteen entries of section "Options" of an install into
// `destination` (without a trailing backslash) into `settingsFile`, by
// default the settings file of `destination`. A write that Windows refuses raises
// EIniFileException "Unable to write to <file>".
void WriteSettings(const std::string& destination, const std::string& settingsFile = {});
