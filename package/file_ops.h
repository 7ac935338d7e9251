#pragma once
// Small file helpers shared by the install-package code. Paths are byte
// strings (the Windows ANSI code page on Windows); everything here works the
// same on Windows and on POSIX hosts, where the packaging tool also runs.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace package {

// Base of the errors the install-package code raises. Callers that show the
// error and run their failure ending catch this one type.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// folder + separator + name, without doubling a separator the folder already
// ends in (a drive root such as "C:\").
std::string JoinPath(std::string_view folder, std::string_view name);

// True when two paths are spelt alike: on Windows without regard to letter
// case and with either separator.
bool SamePath(std::string_view a, std::string_view b);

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
  // Creates a file for writing with exclusive access, replacing a file of
  // that name. Fails for a read-only file (on POSIX: a file without write
  // permission, even for a superuser, as on Windows), for a file another
  // program holds open (Windows) and when the folder is missing.
  static File CreateExclusive(const std::string& path);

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
