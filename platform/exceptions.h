#pragma once
// The exceptions of the code over Win32, under the program's one root
// (package/error.h). The application object shows any exception that reaches
// the message loop in its exception box.
#include <string>

#include "package/error.h"

class Exception : public vur2::Error {
 public:
  using vur2::Error::Error;
};

// A settings-file write that Windows refused.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};
