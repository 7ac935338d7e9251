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
#include "support/registry.h"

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

// Registry keys and the system's list of installed programs.
using test_support::DeleteRegistryTree;
using test_support::ListedPrograms;
using test_support::RegistryKeyExists;
using test_support::RegistryString;

// key=value lines (split at the first '='), such as the package settings.
std::map<std::string, std::string> ReadKeyValueFile(const std::string& path);

std::string Lower(std::string text);

}  // namespace e2e
