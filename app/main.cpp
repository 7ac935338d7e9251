// Entry point of VUR2 Setup.
#include <windows.h>

#include "app/form1.h"
#include "app/splash.h"
#include "classlib/application.h"
#include "install/product_layout.h"
#include "platform/libraries.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First of all: the program may have been started from a folder that
  // others can write to. Apart from kernel32 and the C runtime, the libraries
  // it uses load on the first call of one of their functions
  // (cmake/DelayImports.cmake), so from here on, from the system folder only.
  win::RestrictLibrarySearch();
  try {
    Application().Initialize();
    Application().Title = product::kSetupTitle;
    TForm1 wizard;
    wizard.DoCreate();
    TSplash splash;
    Splash = &splash;
    if (!wizard.StartAborted) Application().Run();
    Splash = nullptr;
  } catch (...) {
    Application().HandleException(std::current_exception());
  }
  return 0;
}
