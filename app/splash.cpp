#include "app/splash.h"

// The five seconds start when the splash appears.
void TSplash::FormShow() { TS->SetEnabled(true); }

// Whatever closed the splash, the timer must not fire again.
void TSplash::FormClose(TCloseAction& /*action*/) { TS->SetEnabled(false); }

void TSplash::FormClick() { Close(); }

void TSplash::FormKeyPress(char& /*key*/) { Close(); }

void TSplash::FormMouseUp(TMouseButton /*button*/, int /*x*/, int /*y*/) { Close(); }
