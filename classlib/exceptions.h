#pragma once
// The class library's exception classes. The application object shows any
// exception that reaches the message loop in its exception box.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A settings-file write that Windows refused.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};
