#include "package/file_ops.h"

#include <utility>

#include "package/file_names.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace package {

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

namespace {

// Length of the root part of a path that keeps its separator: "C:\" (3),
// "\" or "/" (1), or 0.
std::size_t RootLength(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2])) return 3;
#endif
  if (!path.empty() && IsPathSeparator(path[0])) return 1;
  return 0;
}

std::size_t LastSeparator(std::string_view path) {
#ifdef _WIN32
  return file_names::FindLastSeparator(path);
#else
  return path.rfind('/');
#endif
}

}  // namespace

std::string FolderOf(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  if (last == std::string_view::npos) {
#ifdef _WIN32
    // "C:name" lies in the current folder of drive C:.
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
#endif
    return {};
  }
  const std::size_t root = RootLength(path);
  if (last + 1 <= root) return std::string(path.substr(0, root));
  return std::string(path.substr(0, last));
}

std::string NameOf(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  if (last == std::string_view::npos) {
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(2));
#endif
    return std::string(path);
  }
  return std::string(path.substr(last + 1));
}

bool EndsWithSeparator(std::string_view path) {
  const std::size_t last = LastSeparator(path);
  return last != std::string_view::npos && last + 1 == path.size();
}

std::string WithoutTrailingSeparators(std::string_view path) {
  while (path.size() > RootLength(path) && EndsWithSeparator(path)) path.remove_suffix(1);
  return std::string(path);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !EndsWithSeparator(path)) path += kPathSeparator;
  path += name;
  return path;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
#ifdef _WIN32
  if (a.empty()) return true;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
#else
  return a == b;
#endif
}

bool SamePath(std::string_view a, std::string_view b) {
#ifdef _WIN32
  auto backslashes = [](std::string_view path) {
    std::string text(path);
    for (std::size_t at = 0; at < text.size(); at = file_names::NextCharacter(text, at))
      if (text[at] == '/') text[at] = '\\';
    return text;
  };
  return SameText(backslashes(a), backslashes(b));
#else
  return a == b;
#endif
}

#ifdef _WIN32
std::string FullPath(const std::string& path) {
  if (path.empty()) return {};
  // A drive alone names the drive's current folder to Windows; as a
  // destination it has always meant the drive's root.
  if (path.size() == 2 && path[1] == ':') return FullPath(path + "\\");
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n + 1);
  }
}

bool SamePlace(const std::string& a, const std::string& b) {
  return SamePath(WithoutTrailingSeparators(FullPath(a)), WithoutTrailingSeparators(FullPath(b)));
}
#endif

#ifdef _WIN32

namespace {
DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }
}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::string& path) {
  CreateDirectoryA(path.c_str(), nullptr);
  return FolderExists(path);
}

bool RemoveFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) || !FolderExists(path); }

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) || !FileExists(path); }

bool RenameFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool MoveToNewName(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return SetFileAttributesA(path.c_str(), wanted) != 0;
}

bool NameTaken(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    return true;
  }
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

namespace {
constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

// What an opened handle is: a plain file has no reparse data and one name.
bool IsPlainHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & kLinkAttributes) == 0 &&
         info.nNumberOfLinks == 1;
}
}  // namespace

bool IsLink(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsPlainFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kLinkAttributes)) return false;
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool plain = IsPlainHandle(handle);
  CloseHandle(handle);
  return plain;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)), failed_(other.failed_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    failed_ = other.failed_;
  }
  return *this;
}

namespace {
void* Opened(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }
}  // namespace

File File::OpenRead(const std::string& path) {
  File file;
  file.handle_ = Opened(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  return file;
}

File File::CreateReplacing(const std::string& path) {
  File file;
  // Windows refuses to replace a read-only file; Wine run by a superuser
  // does not, so the attribute is looked at here as well.
  const DWORD attributes = Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return file;
  file.handle_ = Opened(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file;
}

File File::CreateNewHeld(const std::string& path) {
  File file;
  // CREATE_NEW never opens what stands at the name, and the reparse flag
  // keeps a dangling link from being followed to its target's place.
  file.handle_ = Opened(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file;
}

File File::CreateNewForWriting(const std::string& path) {
  File file;
  file.handle_ = Opened(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file;
}

File File::OpenHeldForRead(const std::string& path) {
  File file;
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kLinkAttributes)) return file;
  file.handle_ = Opened(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.handle_ && !IsPlainHandle(file.handle_)) file.Close();
  return file;
}

bool File::IsOpen() const { return handle_ != nullptr; }

std::size_t File::Read(void* buffer, std::size_t size) {
  if (!handle_) return 0;
  DWORD read = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(handle_, buffer, wanted, &read, nullptr)) {
    failed_ = true;
    return 0;
  }
  return read;
}

bool File::Write(const void* buffer, std::size_t size) {
  if (!handle_) return false;
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, wanted, &written, nullptr) || written == 0) {
      failed_ = true;
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool File::Close() {
  if (!handle_) return !failed_;
  const bool closed = CloseHandle(handle_) != 0;
  handle_ = nullptr;
  if (!closed) failed_ = true;
  return !failed_;
}

#else  // POSIX

namespace {
bool Stat(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
}  // namespace

bool FileExists(const std::string& path) {
  struct stat info;
  return Stat(path, info) && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info;
  return Stat(path, info) && S_ISDIR(info.st_mode);
}

bool CreateFolder(const std::string& path) {
  ::mkdir(path.c_str(), 0777);
  return FolderExists(path);
}

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0 || !FolderExists(path); }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool MoveToNewName(const std::string& from, const std::string& to) {
  // link() refuses a name that is taken, also by a link, unlike rename().
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info;
  if (!Stat(path, info)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool IsReadOnly(const std::string& path) {
  struct stat info;
  return Stat(path, info) && S_ISREG(info.st_mode) && (info.st_mode & kWriteBits) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  struct stat info;
  if (!Stat(path, info)) return false;
  const mode_t mode = readOnly ? (info.st_mode & ~kWriteBits) : (info.st_mode | S_IWUSR);
  return ::chmod(path.c_str(), mode & 07777) == 0;
}

bool NameTaken(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsPlainFile(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

File File::CreateNewHeld(const std::string& path) {
  File file;
  file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return file;
}

File File::CreateNewForWriting(const std::string& path) { return CreateNewHeld(path); }

File File::OpenHeldForRead(const std::string& path) {
  File file;
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (file.fd_ >= 0 && (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1))
    file.Close();
  return file;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), failed_(other.failed_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
  }
  return *this;
}

File File::OpenRead(const std::string& path) {
  File file;
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return file;
}

File File::CreateReplacing(const std::string& path) {
  File file;
  struct stat info;
  // A superuser may write any file; a file without write permission counts
  // as read-only here all the same, as a read-only file does on Windows.
  if (Stat(path, info) && S_ISREG(info.st_mode) && (info.st_mode & kWriteBits) == 0) return file;
  file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return file;
}

bool File::IsOpen() const { return fd_ >= 0; }

std::size_t File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  for (;;) {
    const ssize_t read = ::read(fd_, buffer, size);
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) {
      failed_ = true;
      return 0;
    }
  }
}

bool File::Write(const void* buffer, std::size_t size) {
  if (fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool File::Close() {
  if (fd_ < 0) return !failed_;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

#endif

std::size_t File::ReadFully(void* buffer, std::size_t size) {
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const std::size_t read = Read(bytes + total, size - total);
    if (read == 0) break;
    total += read;
  }
  return total;
}

}  // namespace package
