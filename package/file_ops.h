#pragma once
// Small file helpers shared by the install-package code. Paths are byte
// strings (the Windows ANSI code page on Windows); everything here works the
// same on Windows and on POSIX hosts, where the packaging tool also runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/error.h"

namespace package {

// Base of the errors the install-package code raises. Callers that show the
// error and run their failure ending catch this one type.
class PackageError : public vur2::Error {
 public:
  using vur2::Error::Error;
};

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for the characters that separate folders in a path of this system
// ('\\' and '/' on Windows, '/' elsewhere).
bool IsPathSeparator(char c);

// The folder part of a path: everything before its last separator. A root
// ("C:\", "/") keeps its separator; a bare name yields "".
std::string FolderOf(std::string_view path);

// The last component of a path.
std::string NameOf(std::string_view path);

// Whether a path ends in a separator (a character of its own, not the trail
// byte of a double-byte character).
bool EndsWithSeparator(std::string_view path);

// The path without the separators it ends in; a root ("C:\", "\", "/")
// keeps its own.
std::string WithoutTrailingSeparators(std::string_view path);

// folder + separator + name, without doubling a separator the folder already
// ends in (a drive root such as "C:\").
std::string JoinPath(std::string_view folder, std::string_view name);

// True when two names or paths are equal apart from letter case, as the
// file system compares names: on Windows through the system's invariant
// comparison; elsewhere byte for byte.
bool SameText(std::string_view a, std::string_view b);

// True when two paths are spelt alike: on Windows without regard to letter
// case and with either separator. Neither is made a full path first.
bool SamePath(std::string_view a, std::string_view b);

#ifdef _WIN32
// The path as Windows resolves it: full, with backslashes, without "." or
// ".." parts or doubled separators; a drive alone ("C:") names its root.
// Empty for an empty path.
std::string FullPath(const std::string& path);

// True when two paths name the same place: equal as full paths, trailing
// separators aside, apart from letter case. (Whether two names reach the
// same file through a link is a question for the open files.)
bool SamePlace(const std::string& a, const std::string& b);
#endif

bool FileExists(const std::string& path);  // a file, not a folder
bool FolderExists(const std::string& path);
// Creates one folder level; true when the folder exists afterwards.
bool CreateFolder(const std::string& path);
// Removes an empty folder; the result tells whether it is gone.
bool RemoveFolder(const std::string& path);
// Deletes a file; the result tells whether it is gone.
bool RemoveFile(const std::string& path);
// Replaces `to` with `from` (both on one volume).
bool RenameFile(const std::string& from, const std::string& to);
// Size of a file in bytes, or -1 if it cannot be found.
std::int64_t FileSize(const std::string& path);
// Read-only attribute; on POSIX a file without any write permission bit.
bool SetReadOnly(const std::string& path, bool readOnly);
// True for a file that carries it.
bool IsReadOnly(const std::string& path);
// Gives `from` the name `to` (on one volume) only while nothing stands at
// `to`: never replaces, never follows a link there.
bool MoveToNewName(const std::string& from, const std::string& to);
// True when something (a file, a folder, a link, even a dangling one) stands
// at the name.
bool NameTaken(const std::string& path);
// True for a plain file: not a folder, not a link or reparse point, and not a
// name that shares its data with other names (a hard link).
bool IsPlainFile(const std::string& path);
#ifdef _WIN32
// True when a link or another reparse point stands at the name (the name
// itself, not what it leads to).
bool IsLink(const std::string& path);
#endif

// A file opened for reading or writing; closed when it goes out of scope.
// Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading. !IsOpen() on failure.
  static File OpenRead(const std::string& path);
  // Creates a file for writing, held without sharing, replacing (emptying)
  // a file of that name. Fails for a read-only file (on POSIX: a file without write
  // permission, even for a superuser, as on Windows), for a file another
  // program holds open (Windows) and when the folder is missing.
  static File CreateReplacing(const std::string& path);
  // Creates a new, empty file without following anything that stands at that
  // name: when the name exists (a file, a folder, a link or reparse point)
  // nothing is created. The file stays held while the object lives: no other
  // program can rename, replace or delete it, while opening it for reading or
  // writing by path (as the cipher library's file filters do) is allowed.
  // The object itself neither reads nor writes.
  static File CreateNewHeld(const std::string& path);
  // The same, opened for writing: a new file made without following
  // anything at its name, which no other program can write, rename or
  // delete while the object lives.
  static File CreateNewForWriting(const std::string& path);
  // Opens an existing plain file for reading and holds it: no other program
  // can write, rename, replace or delete it while the object lives. A link,
  // a reparse point or a file with further hard links is not opened.
  static File OpenHeldForRead(const std::string& path);

  bool IsOpen() const;
  // Reads up to `size` bytes; returns the number read, 0 at the end of the
  // file or on a read error (see Failed()).
  std::size_t Read(void* buffer, std::size_t size);
  // Reads exactly `size` bytes unless the file ends first; returns the count.
  std::size_t ReadFully(void* buffer, std::size_t size);
  // Writes all bytes; false on a write error.
  bool Write(const void* buffer, std::size_t size);
  // Closes the file; false if the last writes could not be completed.
  bool Close();
  bool Failed() const { return failed_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE; null when closed
#else
  int fd_ = -1;
#endif
  bool failed_ = false;
};

}  // namespace package
