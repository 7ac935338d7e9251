/*
 * Makes Wine load the copies of the named libraries found beside one program before Wine's own, by
 * setting their overrides to "native,builtin" under the current user's AppDefaults key, and undoes
 * this in the destructor. The constructor opens or creates the program key and its DllOverrides
 * subkey, records whether each was created now, and saves each library's earlier text value, or
 * its absence, before it overwrites it. The destructor writes the saved values back or deletes
 * those that were absent, then deletes only the keys it created, the subkey before the program
 * key.
 */
#include "driver/library_overrides.h"

#include "driver/owned.h"
#include "driver/wait.h"

namespace e2e {

namespace {

constexpr char kAppDefaults[] = "Software\\Wine\\AppDefaults\\";
constexpr char kOverrides[] = "DllOverrides";
constexpr char kNativeFirst[] = "native,builtin";

// Opens or makes `subKey`; tells whether it was made now.
RegistryKey CreateKey(HKEY root, const std::string& subKey, bool& made) {
  HKEY opened = nullptr;
  DWORD disposition = 0;
  const LONG result = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                      nullptr, &opened, &disposition);
  if (result != ERROR_SUCCESS)
    throw DriverError("cannot open HKCU\\" + subKey + " (error " + std::to_string(result) + ")");
  // Only a key created by this call sets the flag, so the destructor never deletes a key that
  // already existed.
  made = disposition == REG_CREATED_NEW_KEY;
  return RegistryKey(opened);
}

std::optional<std::string> TextValue(HKEY key, const std::string& name) {
  char text[256] = {};
  // One byte less than the buffer is offered, so the last byte stays zero even when the stored
  // value lacks a terminator.
  DWORD type = 0, size = sizeof text - 1;
  // A failed query, for instance a value that does not fit in the buffer, or a value of another
  // type counts as no value.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  return std::string(text);
}

void SetText(HKEY key, const std::string& name, const std::string& text) {
  const LONG result =
      RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  if (result != ERROR_SUCCESS)
    throw DriverError("cannot set the override of " + name + " (error " + std::to_string(result) + ")");
}

}  // namespace

PreferCopiesBesideTheProgram::PreferCopiesBesideTheProgram(const std::string& program,
                                                           const std::vector<std::string>& libraries)
    : programKey_(kAppDefaults + program) {
  // The key returned here is closed at once; only the flag is kept.
  CreateKey(HKEY_CURRENT_USER, programKey_, madeProgramKey_);
  const RegistryKey overrides =
      CreateKey(HKEY_CURRENT_USER, programKey_ + "\\" + kOverrides, madeOverridesKey_);
  for (const std::string& library : libraries) {
    // Wine names a library's override by its file name without ".dll".
    const std::string name = library.size() > 4 && _stricmp(library.c_str() + library.size() - 4, ".dll") == 0
                                 ? library.substr(0, library.size() - 4)
                                 : library;
    // emplace keeps the first entry for a name, so a library listed twice still records the value
    // from before the override.
    before_.emplace(name, TextValue(overrides.get(), name));
    SetText(overrides.get(), name, kNativeFirst);
  }
}

PreferCopiesBesideTheProgram::~PreferCopiesBesideTheProgram() {
  HKEY opened = nullptr;
  const std::string overridesKey = programKey_ + "\\" + kOverrides;
  // If the subkey cannot be opened, nothing is restored; errors from the calls below are ignored,
  // since a destructor cannot report them.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, overridesKey.c_str(), 0, KEY_SET_VALUE, &opened) == ERROR_SUCCESS) {
    const RegistryKey overrides(opened);
    for (const auto& [name, text] : before_) {
      if (text)
        RegSetValueExA(overrides.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                       static_cast<DWORD>(text->size() + 1));
      else
        RegDeleteValueA(overrides.get(), name.c_str());
    }
  }
  if (madeOverridesKey_) RegDeleteKeyA(HKEY_CURRENT_USER, overridesKey.c_str());
  if (madeProgramKey_) RegDeleteKeyA(HKEY_CURRENT_USER, programKey_.c_str());
}

}  // namespace e2e
