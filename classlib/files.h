#pragma once
// File and folder helpers of the class library, on ANSI paths.
#include <string>
#include <vector>

// Attribute filter values for FindFiles, as Windows numbers the attributes.
constexpr unsigned faReadOnly = 0x01;
constexpr unsigned faHidden = 0x02;
constexpr unsigned faSysFile = 0x04;
constexpr unsigned faVolumeID = 0x08;
constexpr unsigned faDirectory = 0x10;
constexpr unsigned faArchive = 0x20;

// Whether a file or folder exists: package::FileExists and FolderExists
// (file_ops.h), shared with the portable code.

// The folder of the running program with one trailing backslash ("D:\" for a
// program in the root of a drive).
std::string ProgramFolder();

// Names (not paths) of the entries matching `pattern` (a folder plus a
// wildcard) that the attribute filter lets through: an entry that carries the
// directory, system or volume-label attribute is passed over unless the filter
// names that attribute; every other entry is taken. "." and ".." never are.
std::vector<std::string> FindFiles(const std::string& pattern, unsigned attributeFilter);

// Clears the file's attributes and deletes it. Returns whether it is gone.
bool DeleteFileForced(const std::string& path);

// Deletes every plain file (hidden and read-only ones too; not folders, not
// system files) that matches `pattern` in `folder` (which ends in a
// backslash). Folders are not entered.
void SweepFiles(const std::string& folder, const std::string& pattern);
