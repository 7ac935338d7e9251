// The splash window: a 400 x 200 picture filling a window without border.
#include "resource_ids.h"
#include "splash.h"

namespace {
TFormStyle SplashStyle() {
  TFormStyle style;
  style.Caption = "Splash";
  style.ClientWidth = 400;
  style.ClientHeight = 200;
  style.BorderStyle = bsNone;
  return style;
}
}  // namespace

TSplash::TSplash() : TForm("Splash", SplashStyle()) {
  Image1 = Add<TImage>("Image1", 0, 0, IDB_SPLASH);
  Image1->OnClick = [this] { FormClick(); };
  TS = std::make_unique<TTimer>(this, 5000);
  TS->OnTimer = [this] { FormClick(); };
}
