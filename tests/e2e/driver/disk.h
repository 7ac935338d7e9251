#pragma once
// Files, folders and registry keys as the scenarios prepare and check them.
// Folder paths end in a backslash.
#include <windows.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "package/file_ops.h"

namespace e2e {

// The program's own existence checks (a file, not a folder; a folder).
using package::FileExists;
using package::FolderExists;
void MakeFolders(const std::string& path);  // every missing level
void CopyOneFile(const std::string& from, const std::string& to);
void WriteTextFile(const std::string& path, const std::string& text);
std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Removes a folder with everything in it (attributes cleared first). Only
// below `guard`, a folder the test made for itself: anything else is refused
// with a DriverError, so that a wrong path cannot empty a folder that is not
// the test's.
void RemoveTree(const std::string& folder, const std::string& guard);

// The files below `folder`, at any depth, as relative names
// ("manual\vur2.html"), lower case, sorted. Folders themselves are not listed.
std::set<std::string> FilesBelow(const std::string& folder);
// Same for the folders.
std::set<std::string> FoldersBelow(const std::string& folder);

// `view` chooses the registry's 32-bit or 64-bit view (KEY_WOW64_32KEY,
// KEY_WOW64_64KEY); 0 reads the view of the running program.
bool RegistryKeyExists(HKEY root, const std::string& subKey, REGSAM view = 0);
// A string value of a key (empty name: the default value).
std::optional<std::string> RegistryString(HKEY root, const std::string& subKey, const std::string& name,
                                          REGSAM view = 0);
void DeleteRegistryTree(HKEY root, const std::string& subKey);

// The system's list of installed programs as Wine's own client of it prints
// it ("uninstaller --list"): "key|||DisplayName" a line.
std::vector<std::string> ListedPrograms();

// key=value lines (split at the first '='), such as the package settings.
std::map<std::string, std::string> ReadKeyValueFile(const std::string& path);

std::string Lower(std::string text);

}  // namespace e2e
