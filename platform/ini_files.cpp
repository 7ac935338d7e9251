/*
 * Wraps the Windows profile functions for one settings file; reads grow their buffer until a value
 * fits, and the integer and boolean writes go through WriteString, which throws when Windows
 * refuses.
 */
#include "platform/ini_files.h"

#include <windows.h>

#include <vector>

#include "platform/exceptions.h"

std::string TIniFile::ReadString(const std::string& section, const std::string& name,
                                 const std::string& fallback) const {
  // The profile functions truncate silently: grow the buffer until the value
  // fits with room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    DWORD n = GetPrivateProfileStringA(section.c_str(), name.c_str(), fallback.c_str(), buffer.data(),
                                       static_cast<DWORD>(buffer.size()), fileName_.c_str());
    // A truncated read returns size - 1 or size - 2, so only a smaller count is whole: with 256
    // bytes, 253 characters return and 254 double the buffer.
    if (n + 2 < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  if (!WritePrivateProfileStringA(section.c_str(), name.c_str(), value.c_str(), fileName_.c_str()))
    throw EIniFileException("Unable to write to " + fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& name, int value) {
  WriteString(section, name, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
  WriteString(section, name, value ? "1" : "0");
}
