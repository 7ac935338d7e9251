#pragma once
// The one root of the program's exceptions: something went wrong that the
// operation at hand cannot go on from. The format code's errors and the class
// library's (and through it the install's) derive from it; endings the user is
// told about are outcomes, not exceptions.
#include <stdexcept>

namespace vur2 {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vur2

namespace package {

// Base of the errors the install-package code raises. Callers that show the
// error and run their failure ending catch this one type.
class PackageError : public vur2::Error {
 public:
  using vur2::Error::Error;
};

}  // namespace package
