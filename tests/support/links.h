#pragma once
// Symbolic links made from the Linux side, as a user of Wine makes them (and
// on Linux itself). Wine shows a link to a folder as a reparse point; a link
// to a file it shows as a plain file, and deleting that "file" by name
// deletes the file it leads to. A test removes its links with
// RemoveSymbolicLink before its folders go.
#include <string>

namespace test_support {

// Makes `link` a symbolic link to `target` (both paths of this system; the
// target exists) and waits until the link is there. False when it could not
// be made.
bool MakeSymbolicLink(const std::string& link, const std::string& target);
// Removes the link itself, never what it leads to.
void RemoveSymbolicLink(const std::string& link);

#ifdef _WIN32
// The Linux path of a Windows path, "" when Wine does not tell it.
std::string UnixPathOf(const std::string& windowsPath);
// Runs a Linux program of /bin through Wine ("mount -t tmpfs ..."); waits up
// to ten seconds for its end.
bool RunLinuxProgram(const std::string& commandLine);
#endif

}  // namespace test_support
