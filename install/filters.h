#pragma once
// Registration of the two media filter libraries through their own
// self-registration entry points.
#include <string>

// The filter libraries, in the order they are placed and registered.
inline constexpr const char* kFilterLibraries[] = {"cvpro.ax", "cvpro2.ax"};

// Loads the library at `libraryPath` (a full path) and calls its
// "DllRegisterServer" or "DllUnregisterServer"; the result is not reported.
// False when the library does not load.
bool CallRegistrationEntry(const std::string& libraryPath, bool doRegister);

// Both libraries of `systemDir` (ending in a backslash), in order; a library
// that does not load ends the registration, so the second one is never
// attempted without the first.
void RegisterFilterLibraries(const std::string& systemDir, bool doRegister);
