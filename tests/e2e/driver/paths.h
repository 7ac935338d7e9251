#pragma once
// Where things are: the build tree as the Windows programs see it, the
// running test program's folder, and the system folders the product uses.
// Every folder path returned here ends in a backslash.
#include <string>

namespace e2e {

// Folder of the running program (the test or driver program itself).
std::string ProgramFolder();
// The build tree (the CMake binary folder this program was built in).
std::string BuildFolder();
// Staged install folder: setup.exe, cvpinst.ilb, UnzDll.dll.
std::string DemoFolder();
// Settings of the package build (key=value lines).
std::string SecretsFile();
// Root of the screenshots: build tree + "screenshots\".
std::string ScreenshotsFolder();

std::string TempFolder();    // GetTempPathA
std::string SystemFolder();  // GetSystemDirectoryA + "\"
// The system's folder for 32-bit programs (GetSystemWow64DirectoryA + "\"):
// where a 32-bit program's writes to SystemFolder() land on 64-bit Windows.
std::string SystemWow64Folder();
std::string ProgramsFolder();  // the Start menu's Programs folder (CSIDL_PROGRAMS) + "\"

// The same path as the host system names it (under Wine: the Unix path), for
// messages to a person; the path itself where there is no such name.
std::string HostPath(const std::string& windowsPath);
// A host path (under Wine: a Unix path) as a Windows path.
std::string WindowsPath(const std::string& hostPath);

}  // namespace e2e
