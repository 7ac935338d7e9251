/*
 * Reports the screen's dots per inch and lets a test override them for a while. ScreenDpiSetting
 * writes LogPixels under the current user's desktop settings and records the value in settingNow,
 * which ScreenDpi returns before it asks the screen. Each setting saves the outer settingNow and
 * the earlier registry value and restores both when it goes, so nested settings must end in the
 * reverse order of their start.
 */
#include "driver/screen_dpi.h"

#include <string>

#include "driver/owned.h"
#include "driver/wait.h"

namespace e2e {

namespace {

constexpr char kDesktopKey[] = "Control Panel\\Desktop";
constexpr char kSetting[] = "LogPixels";

// Shared by every ScreenDpiSetting; each one's destructor puts back the value its constructor
// found.
int settingNow = 0;  // of the setting that lives, 0 without one

}  // namespace

int ScreenDpi() {
  if (settingNow) return settingNow;
  ScreenDc screen;
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  // Falls back to 96 when the screen DC cannot be opened or reports nothing.
  return dpi > 0 ? dpi : 96;
}

// The outer value is recorded first; settingNow changes only once the registry write has
// succeeded, so a constructor that throws leaves it as it was.
ScreenDpiSetting::ScreenDpiSetting(int dpi) : outer_(settingNow) {
  HKEY opened = nullptr;
  LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (result != ERROR_SUCCESS)
    throw DriverError("cannot open the desktop settings (error " + std::to_string(result) + ")");
  const RegistryKey key(opened);
  DWORD value = 0, type = 0, size = sizeof value;
  // Only a REG_DWORD value is saved; anything else leaves before_ empty, and the destructor then
  // deletes the value.
  if (RegQueryValueExA(key.get(), kSetting, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD)
    before_ = value;
  const DWORD wanted = static_cast<DWORD>(dpi);
  result = RegSetValueExA(key.get(), kSetting, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wanted),
                          sizeof wanted);
  if (result != ERROR_SUCCESS)
    throw DriverError("cannot set the screen's dots per inch (error " + std::to_string(result) + ")");
  settingNow = dpi;
}

ScreenDpiSetting::~ScreenDpiSetting() {
  // settingNow is restored first, so it is right even when the key below cannot be opened.
  settingNow = outer_;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
  const RegistryKey key(opened);
  if (before_)
    RegSetValueExA(key.get(), kSetting, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*before_),
                   sizeof *before_);
  else
    RegDeleteValueA(key.get(), kSetting);
}

}  // namespace e2e
