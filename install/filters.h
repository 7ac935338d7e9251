#pragma once
// Registration of the two media filter libraries through their own
// self-registration entry points.
#include <string>
#include <string_view>

// Loads the library at `libraryPath` (a full path) and calls its
// "DllRegisterServer" or "DllUnregisterServer"; the result is not reported.
// False when the library does not load.
bool CallRegistrationEntry(const std::string& libraryPath, bool doRegister);

// The same for the library `name` in `folder`, only when it is the plain file
// at that name (checked through its handle, file_ops.h) and, when `digest` is
// given, when its bytes carry that MD5 digest. The file is held from its
// check until it is loaded, so that no other program can write, rename or
// delete it in between: what is loaded is what was checked.
enum class CheckedCall {
  kCalled,     // loaded (its entry called, if it has one)
  kNotLoaded,  // the checked file did not load
  kRefused,    // missing, not the plain file at that name, or other bytes
};
CheckedCall CallCheckedRegistrationEntry(const std::string& folder, const std::string& name, bool doRegister,
                                         std::string_view digest = {});

// Both filter libraries of the product in `systemDir` (ending in a
// backslash), in order, each only as the plain file at its name (checked as
// above); a library that does not load, or is no such file, ends the
// registration, so the second one is never attempted without the first.
void RegisterFilterLibraries(const std::string& systemDir, bool doRegister);
