#include "package/file_ops.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "package/file_names.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they build on.
#include <ntsecapi.h>
#include <sddl.h>
#include <shellapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace package {

bool IsAsideName(std::string_view name) {
  constexpr std::string_view kHex = "0123456789abcdefABCDEF";
  return name.size() > 10 && name.substr(name.size() - 10, 2) == ".~" &&
         name.substr(name.size() - 8).find_first_not_of(kHex) == std::string_view::npos;
}

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

namespace {

// Tells the caller who asked (`outcome` not null) how an open went.
void Tell(OpenOutcome* outcome, OpenOutcome value) {
  if (outcome) *outcome = value;
}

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
  const std::string full = FilledText([&](char* buffer, unsigned long size) {
    return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  });
  return full.empty() ? path : full;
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
  if (Attributes(path) != INVALID_FILE_ATTRIBUTES) return true;
  // Nothing by that name; only a name the system will not describe (held
  // by the system, or not to be looked at) needs a look at its folder's
  // list, which costs a read of the whole folder.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

namespace {
constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

// What an opened handle is: a plain file has no reparse data and one name.
// Asked as two small questions about the file alone: the whole-file answer
// also asks the volume for its serial number, which costs a hundred times
// as much.
enum class HandleKind { kPlain, kNotPlain, kUnknown };
HandleKind KindOfHandle(HANDLE handle) {
  FILE_STANDARD_INFO standard;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
    return HandleKind::kUnknown;
  const bool plain =
      !standard.Directory && (tag.FileAttributes & kLinkAttributes) == 0 && standard.NumberOfLinks == 1;
  return plain ? HandleKind::kPlain : HandleKind::kNotPlain;
}

bool IsPlainHandle(HANDLE handle) { return KindOfHandle(handle) == HandleKind::kPlain; }
}  // namespace

bool IsLink(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool PassesThroughLink(const std::string& base, const std::string& relative) {
  std::string path = WithoutTrailingSeparators(base);
  if (IsLink(path)) return true;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = file_names::FindFirstSeparator(relative, start);
    if (end == std::string::npos) end = relative.size();
    path = JoinPath(path, relative.substr(start, end - start));
    if (IsLink(path)) return true;
    start = end + 1;
  }
  return false;
}

std::string RelativeToFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return {};
  // Without any separator at its end, a root too ("C:"): the path goes on
  // with one.
  std::string base = FullPath(folder);
  while (EndsWithSeparator(base)) base.pop_back();
  const std::string full = FullPath(path);
  if (base.empty() || full.size() <= base.size() + 1 || full[base.size()] != '\\') return {};
  if (!SameText(std::string_view(full).substr(0, base.size()), base)) return {};
  return full.substr(base.size() + 1);
}

bool IsFullPath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2])) return true;
  return path.size() >= 3 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const DWORD attributes = data.dwFileAttributes;
    entries.push_back({name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                       (attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) != 0});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return entries;
}

std::vector<std::string> SweptFileNames(const std::string& folder) {
  std::vector<std::string> names;
  if (IsLink(folder)) return names;
  for (const FolderEntry& entry : ListFolder(folder))
    if (!entry.folder && !entry.link && !entry.system) names.push_back(entry.name);
  return names;
}

bool CreateOwnFolder(const std::string& path) {
  // Only the system, administrators and the folder's owner may enter it,
  // and nothing is inherited.
  constexpr char kOwnSecurity[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnSecurity, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const bool made = CreateDirectoryA(path.c_str(), &security) != FALSE;
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return made;
}

bool ModificationTime(const std::string& path, std::tm& local) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  FILETIME localTime;
  SYSTEMTIME parts;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToLocalFileTime(&data.ftLastWriteTime, &localTime) ||
      !FileTimeToSystemTime(&localTime, &parts))
    return false;
  local = std::tm{};
  local.tm_year = parts.wYear - 1900;
  local.tm_mon = parts.wMonth - 1;
  local.tm_mday = parts.wDay;
  local.tm_hour = parts.wHour;
  local.tm_min = parts.wMinute;
  local.tm_sec = parts.wSecond;
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto open = [](const std::string& path) {
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE first = open(a);
  HANDLE second = open(b);
  BY_HANDLE_FILE_INFORMATION x, y;
  const bool same = first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE &&
                    GetFileInformationByHandle(first, &x) && GetFileInformationByHandle(second, &y) &&
                    x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
                    x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
  if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  return same;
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

File File::CreateNewForWriting(const std::string& path) {
  const std::string full = FullPath(path);
  return CreateChecked(FolderOf(full), NameOf(full));
}

namespace {

// Others may read a held file, but neither write, rename nor delete it.
constexpr DWORD kHeldSharing = FILE_SHARE_READ;
constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring FinalPathOfHandle(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The path the system gives for what stands at `path`, every link on the way
// resolved, in the form "\\?\C:\..."; empty when it cannot be opened.
std::string FinalPathOf(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kAnySharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const std::string final = Narrow(FinalPathOfHandle(handle));
  CloseHandle(handle);
  return final;
}

// The handle is the plain file at `base` + `relative`: one name, neither a
// folder nor a reparse point, and the system's path for it is the one it
// gives for the base folder joined with the relative name (a link anywhere
// below the base, or at the name, leads the handle elsewhere).
//
// A path the system gives passes through no link. So when the handle's path
// is the base's own full path joined with the relative name, every folder of
// that path is the folder of that name, and the system gives the base's own
// path for the base too: the check holds without opening the base (an open
// and a close of the folder for every file checked, hundreds in an install).
// Any other answer asks for the base's path.
OpenOutcome CheckHandle(HANDLE handle, const std::string& base, const std::string& relative) {
  switch (KindOfHandle(handle)) {
    case HandleKind::kUnknown:
      return OpenOutcome::kFailed;
    case HandleKind::kNotPlain:
      return OpenOutcome::kNotPlain;
    case HandleKind::kPlain:
      break;
  }
  const std::string path = Narrow(FinalPathOfHandle(handle));
  if (path.empty()) return OpenOutcome::kFailed;
  if (SamePath(path, "\\\\?\\" + JoinPath(FullPath(base), relative))) return OpenOutcome::kOpened;
  // Of the full path: a drive alone ("C:") is its root here, as everywhere
  // in the product, not the drive's current folder.
  const std::string folder = FinalPathOf(FullPath(base));
  if (folder.empty()) return OpenOutcome::kFailed;
  return SamePath(path, JoinPath(folder, relative)) ? OpenOutcome::kOpened : OpenOutcome::kNotPlain;
}

// Why an open by name failed, told apart by a look at what stands there.
OpenOutcome OpenFailure(DWORD error, const std::string& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenOutcome::kMissing;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OpenOutcome::kInUse;
    default:
      break;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkAttributes)) return OpenOutcome::kNotPlain;
  return OpenOutcome::kFailed;
}

}  // namespace

File File::OpenChecked(const std::string& base, const std::string& relative, Use use, OpenOutcome* outcome) {
  File file;
  const std::string path = JoinPath(base, relative);
  DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  DWORD sharing = kHeldSharing;
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT;
  switch (use) {
    case Use::kInspect:
      // A folder opens too, and is then told apart by the check.
      sharing = kAnySharing;
      flags |= FILE_FLAG_BACKUP_SEMANTICS;
      break;
    case Use::kRead:
      access |= GENERIC_READ;
      break;
    case Use::kChange:
      access |= GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;
      break;
  }
  HANDLE handle = CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Tell(outcome, OpenFailure(error, path));
    SetLastError(error);
    return file;
  }
  const OpenOutcome checked = CheckHandle(handle, base, relative);
  Tell(outcome, checked);
  if (checked != OpenOutcome::kOpened) {
    CloseHandle(handle);
    SetLastError(ERROR_ACCESS_DENIED);
    return file;
  }
  file.handle_ = handle;
  return file;
}

File File::CreateChecked(const std::string& base, const std::string& relative, OpenOutcome* outcome) {
  File file;
  const std::string path = JoinPath(base, relative);
  // CREATE_NEW never opens what stands at the name, and the reparse flag
  // keeps a dangling link from being followed to its target's place.
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, kHeldSharing,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || NameTaken(path))
      Tell(outcome, OpenOutcome::kTaken);
    else
      Tell(outcome,
           OpenOutcome::kMissing == OpenFailure(error, path) ? OpenOutcome::kMissing : OpenOutcome::kFailed);
    SetLastError(error);
    return file;
  }
  file.handle_ = handle;
  const OpenOutcome checked = CheckHandle(handle, base, relative);
  Tell(outcome, checked);
  if (checked != OpenOutcome::kOpened) {
    // Made through a link on the way: the new file is this call's own.
    file.Delete();
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return file;
}

bool File::Flush() { return handle_ && FlushFileBuffers(handle_) != 0; }

bool File::IsAt(const std::string& base, const std::string& relative) const {
  return handle_ && CheckHandle(handle_, base, relative) == OpenOutcome::kOpened;
}

bool File::Rewind() { return Seek(0); }

bool File::Seek(std::uint64_t offset) {
  if (!handle_ || offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) != 0;
}

std::int64_t File::Size() const {
  LARGE_INTEGER size{};
  if (!handle_ || !GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

bool File::Rename(const std::string& name, bool replace) {
  if (!handle_) return false;
  // The new name lies in the folder the handle's file really is in, as the
  // system's own path ("\\?\C:\...", "\\?\UNC\...") written as the
  // native path ("\??\C:\...") that a rename takes.
  std::wstring path = FinalPathOfHandle(handle_);
  const std::size_t last = path.find_last_of(L'\\');
  if (path.size() < 4 || path.compare(0, 4, L"\\\\?\\") != 0 || last == std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  path = L"\\??\\" + path.substr(4, last - 3) + Widen(name);
  const std::size_t size = sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(size, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::copy(path.begin(), path.end(), info->FileName);
  return SetFileInformationByHandle(handle_, FileRenameInfo, info, static_cast<DWORD>(size)) != 0;
}

bool File::Delete() {
  if (!handle_) return false;
  FILE_BASIC_INFO basic{};
  const bool known = GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic) != 0;
  const DWORD attributes = basic.FileAttributes;
  const bool readOnly = known && (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) {
    // Times of 0 are left as they are.
    FILE_BASIC_INFO cleared{};
    cleared.FileAttributes = (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle_, FileBasicInfo, &cleared, sizeof cleared);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool deleted =
      SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition);
  const DWORD error = GetLastError();
  if (!deleted && readOnly) {
    FILE_BASIC_INFO restored{};
    restored.FileAttributes = attributes;
    SetFileInformationByHandle(handle_, FileBasicInfo, &restored, sizeof restored);
  }
  Close();
  SetLastError(deleted ? ERROR_SUCCESS : error);
  return deleted;
}

FileRemoval RemoveFileChecked(const std::string& base, const std::string& relative, bool atRestartWhenInUse,
                              std::string* marked) {
  OpenOutcome outcome = OpenOutcome::kFailed;
  File file = File::OpenChecked(base, relative, File::Use::kChange, &outcome);
  if (file.IsOpen()) {
    if (file.Delete()) return FileRemoval::kGone;
    // A running program's own file, for one, cannot be deleted.
    outcome = OpenOutcome::kInUse;
  }
  if (outcome == OpenOutcome::kMissing) return FileRemoval::kGone;
  if (outcome != OpenOutcome::kInUse && outcome != OpenOutcome::kFailed) return FileRemoval::kLeft;
  if (!atRestartWhenInUse) return FileRemoval::kInUse;
  if (SetAsideForRestart(base, relative, marked)) return FileRemoval::kAtRestart;
  File::OpenChecked(base, relative, File::Use::kInspect, &outcome);
  if (outcome == OpenOutcome::kMissing) return FileRemoval::kGone;
  return outcome == OpenOutcome::kOpened ? FileRemoval::kInUse : FileRemoval::kLeft;
}

// The path the system gives for the handle ("\\?\C:\..."), as a path
// that a restart mark takes.
bool File::MarkForRemovalAtRestart() const {
  if (!handle_) return false;
  std::wstring path = FinalPathOfHandle(handle_);
  if (path.size() < 4 || path.compare(0, 4, L"\\\\?\\") != 0) return false;
  path.erase(0, 4);
  if (path.compare(0, 4, L"UNC\\") == 0) path.replace(0, 3, L"\\");
  return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

std::string FreshAsideName(std::string_view name) {
  // Four hexadecimal digits drawn once a run, then a count: the names of one
  // run differ from each other and hardly ever meet another run's.
  static const unsigned tag = [] {
    unsigned short drawn = 0;
    if (!RtlGenRandom(&drawn, sizeof drawn))
      drawn = static_cast<unsigned short>(GetTickCount() ^ (GetCurrentProcessId() << 4));
    return static_cast<unsigned>(drawn);
  }();
  static std::atomic<unsigned> count{0};
  char digits[9];
  std::snprintf(digits, sizeof digits, "%04x%04x", tag, (++count) & 0xFFFFu);
  return std::string(name) + ".~" + digits;
}

bool MarkForRemovalAtRestart(const std::string& base, const std::string& relative) {
  // Marked only once it is seen to be the plain file at that name.
  File file = File::OpenChecked(base, relative, File::Use::kInspect);
  return file.MarkForRemovalAtRestart();
}

bool SetAsideForRestart(const std::string& base, const std::string& relative, std::string* marked) {
  File file = File::OpenChecked(base, relative, File::Use::kChange);
  if (file.IsOpen()) {
    const std::string folder = FolderOf(relative);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string aside = FreshAsideName(NameOf(relative));
      if (!file.Rename(aside, false)) {
        // Taken by chance: another name. Any other refusal: no rename.
        if (!NameTaken(JoinPath(base, JoinPath(folder, aside)))) break;
        continue;
      }
      if (!file.MarkForRemovalAtRestart()) {
        file.Rename(NameOf(relative), false);
        return false;
      }
      if (marked) *marked = folder.empty() ? aside : JoinPath(folder, aside);
      return true;
    }
    file.Close();
  }
  if (!MarkForRemovalAtRestart(base, relative)) return false;
  if (marked) *marked = relative;
  return true;
}

bool MarkFolderForRemovalAtRestart(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool File::TakeModificationTime(const File& source) {
  FILETIME written{};
  if (!handle_ || !source.handle_ || !GetFileTime(source.handle_, nullptr, nullptr, &written)) return false;
  return SetFileTime(handle_, nullptr, nullptr, &written) != 0;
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

namespace {

Refusal RefusalOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return Refusal::kNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Refusal::kMissing;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Refusal::kInUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Refusal::kDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Refusal::kDiskFull;
    default:
      return Refusal::kOther;
  }
}

}  // namespace

bool DeleteToRecycleBin(const std::string& path) {
  // The shell wants a full path (to keep it undoable) in a list ending in
  // two NULs.
  std::string list = FullPath(path);
  list.append(2, '\0');
  SHFILEOPSTRUCTA operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  const int result = SHFileOperationA(&operation);
  return result == 0 && !operation.fAnyOperationsAborted && !NameTaken(path);
}

Refusal WhyUnreadable(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RefusalOf(GetLastError());
  CloseHandle(file);
  return Refusal::kNone;
}

Refusal WhyFolderRefusesFiles(const std::string& folder) {
  // A name of this run's own, made new and never opened twice: nothing of
  // the folder is touched.
  const std::string probe = JoinPath(folder, FreshAsideName("vur2"));
  const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RefusalOf(GetLastError());
  CloseHandle(file);
  return Refusal::kNone;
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

bool CreateOwnFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool ModificationTime(const std::string& path, std::tm& local) {
  struct stat info;
  return Stat(path, info) && localtime_r(&info.st_mtime, &local) != nullptr;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return Stat(a, x) && Stat(b, y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    const bool known = ::lstat(JoinPath(folder, name).c_str(), &info) == 0;
    entries.push_back({name, known && S_ISDIR(info.st_mode), known && S_ISLNK(info.st_mode), false});
  }
  ::closedir(listing);
  return entries;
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

File File::CreateNewForWriting(const std::string& path) {
  return CreateChecked(FolderOf(path), NameOf(path));
}

// The POSIX forms serve the packaging tool and the format tests; they step
// through the folders below the base without following a link, as the
// Windows forms check through the handle. Renames and deletes go by name.
// Opens the folder that holds the last name of `relative` below `base`,
// stepping into each folder on the way without following a link; -1 when
// one is missing (`outcome` kMissing) or is no folder (kNotPlain). `name`
// receives the last name.
namespace {
int OpenFolderOnTheWay(const std::string& base, const std::string& relative, std::string& name,
                       OpenOutcome* outcome) {
  int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    Tell(outcome, errno == ENOENT ? OpenOutcome::kMissing : OpenOutcome::kFailed);
    return -1;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    if (end == std::string::npos) {
      name = relative.substr(start);
      return folder;
    }
    const std::string part = relative.substr(start, end - start);
    const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(folder);
    if (next < 0) {
      Tell(outcome, error == ENOENT ? OpenOutcome::kMissing : OpenOutcome::kNotPlain);
      return -1;
    }
    folder = next;
    start = end + 1;
  }
}
}  // namespace

File File::OpenChecked(const std::string& base, const std::string& relative, Use use, OpenOutcome* outcome) {
  File file;
  std::string name;
  const int folder = OpenFolderOnTheWay(base, relative, name, outcome);
  if (folder < 0) return file;
  const int fd = ::openat(folder, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (use == Use::kInspect ? O_NONBLOCK : 0));
  const int error = errno;
  ::close(folder);
  if (fd < 0) {
    Tell(outcome, error == ENOENT ? OpenOutcome::kMissing
                  : error == ELOOP ? OpenOutcome::kNotPlain
                                   : OpenOutcome::kFailed);
    return file;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    ::close(fd);
    Tell(outcome, OpenOutcome::kNotPlain);
    return file;
  }
  Tell(outcome, OpenOutcome::kOpened);
  file.fd_ = fd;
  file.path_ = JoinPath(base, relative);
  return file;
}

File File::CreateChecked(const std::string& base, const std::string& relative, OpenOutcome* outcome) {
  File file;
  std::string name;
  const int folder = OpenFolderOnTheWay(base, relative, name, outcome);
  if (folder < 0) return file;
  file.fd_ = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int error = errno;
  ::close(folder);
  if (file.fd_ < 0) {
    Tell(outcome, error == EEXIST ? OpenOutcome::kTaken
                  : error == ENOENT ? OpenOutcome::kMissing
                                    : OpenOutcome::kFailed);
    return file;
  }
  Tell(outcome, OpenOutcome::kOpened);
  file.path_ = JoinPath(base, relative);
  return file;
}

bool File::Rewind() { return Seek(0); }

bool File::Seek(std::uint64_t offset) {
  if (fd_ < 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t File::Size() const {
  struct stat info;
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return info.st_size;
}

bool File::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool File::IsAt(const std::string& base, const std::string& relative) const {
  return fd_ >= 0 && path_ == JoinPath(base, relative);
}

bool File::Rename(const std::string& name, bool replace) {
  if (fd_ < 0) return false;
  const std::string to = JoinPath(FolderOf(path_), name);
  if (!(replace ? std::rename(path_.c_str(), to.c_str()) == 0 : MoveToNewName(path_, to))) return false;
  path_ = to;
  return true;
}

bool File::Delete() {
  if (fd_ < 0) return false;
  const bool deleted = ::unlink(path_.c_str()) == 0;
  Close();
  return deleted;
}

bool File::TakeModificationTime(const File& source) {
  struct stat info;
  if (fd_ < 0 || source.fd_ < 0 || ::fstat(source.fd_, &info) != 0) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  return ::futimens(fd_, times) == 0;
}

FileRemoval RemoveFileChecked(const std::string& base, const std::string& relative,
                              bool /*atRestartWhenInUse*/, std::string* /*marked*/) {
  OpenOutcome outcome = OpenOutcome::kFailed;
  File file = File::OpenChecked(base, relative, File::Use::kChange, &outcome);
  if (file.IsOpen()) return file.Delete() ? FileRemoval::kGone : FileRemoval::kInUse;
  return outcome == OpenOutcome::kMissing ? FileRemoval::kGone : FileRemoval::kLeft;
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), failed_(other.failed_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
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

bool CopyContent(File& from, File& to, const std::function<void()>& afterChunk) {
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const std::size_t read = from.Read(chunk.data(), chunk.size());
    if (read == 0) return !from.Failed();
    if (!to.Write(chunk.data(), read)) return false;
    if (afterChunk) afterChunk();
  }
}

}  // namespace package
