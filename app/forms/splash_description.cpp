// The splash window: a picture filling a window without border, 400 x 200
// at 96 dots per inch.
#include "app/splash.h"
#include "resources/resource_ids.h"

TSplash::TSplash()
    : TForm("Splash", {.Caption = "Splash", .ClientWidth = 400, .ClientHeight = 200, .BorderStyle = bsNone}) {
  Image1 = Add<TImage>("Image1", TBounds{0, 0, 400, 200}, IDB_SPLASH);
  Image1->OnClick = [this] { FormClick(); };
  TS = std::make_unique<TTimer>(this, 5000);
  TS->OnTimer = [this] { FormClick(); };
}
