#pragma once
// The screen's dots per inch as the programs under test see them. Under Wine
// the current user's setting LogPixels gives them; each program reads it as
// it starts, so a setting made now holds for the programs started next.
#include <windows.h>

#include <optional>

namespace e2e {

// The screen's dots per inch for a program started now: those of the
// setting below while one lives, else those this program was given at its
// start.
int ScreenDpi();

// Sets the screen's dots per inch for the programs started while the object
// lives; puts back what was set before (or nothing) when it goes. Settings
// nest, the last made going first.
class ScreenDpiSetting {
 public:
  explicit ScreenDpiSetting(int dpi);
  ScreenDpiSetting(const ScreenDpiSetting&) = delete;
  ScreenDpiSetting& operator=(const ScreenDpiSetting&) = delete;
  ~ScreenDpiSetting();

 private:
  std::optional<DWORD> before_;
  int outer_;  // what ScreenDpi() said before
};

}  // namespace e2e
