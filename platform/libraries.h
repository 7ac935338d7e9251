#pragma once
// Where the setup program looks for libraries. It runs with administrator
// rights, often from a downloads folder that other programs can write to, so
// no library is ever looked for in the program's own folder, the current
// folder or the PATH by name alone.
#include <string>

#include "platform/handles.h"

namespace win {

// Limits the process's library search to the system folder. Called on the
// first line of WinMain: the program imports only kernel32 and the C runtime,
// and every other library it uses loads on the first call of one of its
// functions (cmake/DelayImports.cmake), after this.
void RestrictLibrarySearch();

// Loads a library by its full path. The libraries it needs in turn are
// looked for only in its own folder and in the system folder. An empty owner
// when the library does not load; GetLastError tells why.
Module LoadLibraryFrom(const std::string& fullPath);

}  // namespace win
