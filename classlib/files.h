#pragma once
// File and folder helpers of the class library, on ANSI paths. Whether a file
// or folder exists, deleting, renaming and the other file operations are the
// file layer's (package/file_ops.h), shared with the portable code.
#include <string>

// The folder of the running program with one trailing backslash ("D:\" for a
// program in the root of a drive).
std::string ProgramFolder();
