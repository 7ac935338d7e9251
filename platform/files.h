#pragma once
// The running program's own folder, on ANSI paths. Every file and folder
// operation is the file layer's (package/file_ops.h), shared with the
// portable code.
#include <string>

// The folder of the running program with one trailing backslash ("D:\" for a
// program in the root of a drive).
std::string ProgramFolder();

// The full path of the running program's own file, whatever it is named.
std::string ProgramPath();
