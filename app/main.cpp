// Entry point of VUR2 Setup.
#include <windows.h>

#include "app/form1.h"
#include "app/splash.h"
#include "classlib/application.h"
#include "classlib/libraries.h"
#include "install/product_layout.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything loads a library by name: the program may have been
  // started from a folder that others can write to.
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
