#include "install/pending_removals.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "install/product_layout.h"
#include "package/file_ops.h"
#include "platform/handles.h"

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";
constexpr char kListName[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\PendingFileRenameOperations";

// The list is kept in wide characters: pairs of zero-terminated texts, a
// path in the system's native form ("\??\C:\...") and where it goes ("" for
// a removal), then an empty text. The bytes are read and written as they are
// stored; only the paths that are compared are converted.
using Units = std::wstring;

win::RegistryKey OpenSessionManager(REGSAM access) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, access, &opened) != ERROR_SUCCESS)
    throw EPendingRemovalsError(std::string("Unable to read ") + kListName);
  return win::RegistryKey(opened);
}

// The value's bytes as stored and its type; none when there is no value.
std::optional<std::string> ReadList(HKEY key, DWORD& type) {
  std::string bytes(1024, '\0');
  for (;;) {
    type = REG_NONE;
    DWORD size = static_cast<DWORD>(bytes.size());
    const LSTATUS status =
        RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status == ERROR_MORE_DATA) {
      bytes.resize(std::max<std::size_t>(size, bytes.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) throw EPendingRemovalsError(std::string("Unable to read ") + kListName);
    bytes.resize(size);
    return bytes;
  }
}

// Writes `bytes` as the value, or deletes the value for none.
bool WriteList(HKEY key, const std::optional<std::string>& bytes) {
  if (!bytes) {
    const LSTATUS status = RegDeleteValueW(key, kPendingValue);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  return RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes->data()),
                        static_cast<DWORD>(bytes->size())) == ERROR_SUCCESS;
}

// The path of a native path as this program spells paths: a Windows path in
// the ANSI code page. Empty when there is no such spelling that comes back to
// the same wide characters: a character the code page lacks, or one it would
// give as another (a best fit), makes the name another name than any of ours.
std::string AnsiPathOf(std::wstring_view native) {
  if (native.substr(0, 4) == L"\\??\\") native.remove_prefix(4);
  Units path(native);
  if (native.substr(0, 4) == L"UNC\\") path = L"\\\\" + Units(native.substr(4));
  if (path.empty()) return {};
  const int length = static_cast<int>(path.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, path.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string ansi(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, path.data(), length, ansi.data(), size, nullptr, nullptr) != size)
    return {};
  const int back = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
  if (back != length) return {};
  Units again(static_cast<std::size_t>(back), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, again.data(), back) != back || again != path)
    return {};
  return ansi;
}

bool IsOneOf(std::wstring_view native, const std::vector<std::string>& places) {
  const std::string path = AnsiPathOf(native);
  if (path.empty() || !package::IsFullPath(path)) return false;
  const std::string spelt = package::WithoutTrailingSeparators(path);
  return std::any_of(places.begin(), places.end(),
                     [&](const std::string& place) { return package::SamePath(spelt, place); });
}

}  // namespace

std::vector<std::string> ProductPlaces(const std::string& installFolder,
                                       const std::vector<std::string>& filterLibraries) {
  const std::string folder = package::WithoutTrailingSeparators(package::FullPath(installFolder));
  std::vector<std::string> places{folder, package::JoinPath(folder, product::kManualFolder)};
  for (std::string_view name : product::ProductFiles()) places.push_back(package::JoinPath(folder, name));
  for (const std::string& library : filterLibraries) places.push_back(package::FullPath(library));
  return places;
}

PendingRemovalsChange TakeOutPendingRemovals(const std::vector<std::string>& places) {
  const win::RegistryKey key = OpenSessionManager(KEY_QUERY_VALUE | KEY_SET_VALUE);
  PendingRemovalsChange change;
  DWORD type = REG_NONE;
  change.found_ = ReadList(key.get(), type);
  change.left_ = change.found_;
  // A value of another type is no list the restart reads as one.
  if (!change.found_ || type != REG_MULTI_SZ) return change;

  const std::string& bytes = *change.found_;
  Units units(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * sizeof(wchar_t));

  // Whole pairs, each copied as stored unless it is a removal of one of the
  // places; an empty path ends the list, as it ends it for the restart, and
  // whatever follows stays as it is (the list's end, or the rest of a pair
  // that was cut short).
  std::string kept;
  bool takenOut = false;
  std::size_t at = 0;
  while (at < units.size() && units[at] != L'\0') {
    const std::size_t pathEnd = units.find(L'\0', at);
    if (pathEnd == Units::npos) break;
    const std::size_t targetEnd = units.find(L'\0', pathEnd + 1);
    if (targetEnd == Units::npos) break;
    const bool removal = targetEnd == pathEnd + 1;
    if (removal && IsOneOf(std::wstring_view(units).substr(at, pathEnd - at), places)) {
      takenOut = true;
    } else {
      kept.append(bytes, at * sizeof(wchar_t), (targetEnd + 1 - at) * sizeof(wchar_t));
    }
    at = targetEnd + 1;
  }
  if (!takenOut) return change;
  const std::string rest = bytes.substr(at * sizeof(wchar_t));
  if (kept.empty() && rest.find_first_not_of('\0') == std::string::npos) {
    change.left_.reset();
  } else {
    change.left_ = kept + rest;
  }
  // A write that fails changes nothing.
  if (!WriteList(key.get(), change.left_))
    throw EPendingRemovalsError(std::string("Unable to write to ") + kListName);
  return change;
}

void PendingRemovalsChange::PutBack() const {
  if (!Changed()) return;
  try {
    const win::RegistryKey key = OpenSessionManager(KEY_QUERY_VALUE | KEY_SET_VALUE);
    DWORD type = REG_NONE;
    const std::optional<std::string> now = ReadList(key.get(), type);
    if (now == left_ && (!now || type == REG_MULTI_SZ)) WriteList(key.get(), found_);
  } catch (const EPendingRemovalsError&) {
    // What cannot be put back stays taken out.
  }
}
