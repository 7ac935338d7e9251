#include "install/pending_removals.h"

#include <windows.h>

#include <string_view>

#include "package/file_ops.h"
#include "platform/handles.h"

namespace {

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// The list is pairs of texts: a path in the system's native form
// ("\??\C:\..."), then where it goes ("" for a removal).
std::vector<std::string> SplitTexts(const std::string& value) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t end = value.find('\0', at);
    const std::size_t stop = end == std::string::npos ? value.size() : end;
    texts.push_back(value.substr(at, stop - at));
    at = stop + 1;
  }
  // The list's own end: an empty text after the last pair.
  if (texts.size() % 2 == 1 && texts.back().empty()) texts.pop_back();
  return texts;
}

std::string WindowsPathOf(std::string_view native) {
  if (native.substr(0, 4) == "\\??\\") native.remove_prefix(4);
  if (native.substr(0, 4) == "UNC\\") return "\\\\" + std::string(native.substr(4));
  return std::string(native);
}

bool IsKept(const std::string& path, const std::vector<std::string>& folders,
            const std::vector<std::string>& files) {
  if (!package::IsFullPath(path)) return false;
  for (const std::string& file : files)
    if (package::SamePlace(path, file)) return true;
  for (const std::string& folder : folders) {
    if (package::SamePlace(path, folder)) return true;
    const std::string relative = package::RelativeToFolder(folder, path);
    if (!relative.empty() && !package::IsAsideName(package::NameOf(relative))) return true;
  }
  return false;
}

}  // namespace

bool KeepFromPendingRemovals(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &opened) !=
      ERROR_SUCCESS)
    return false;
  const win::RegistryKey key(opened);
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExA(key.get(), kPendingValue, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS || type != REG_MULTI_SZ) return false;
  std::string value(size, '\0');
  status = RegQueryValueExA(key.get(), kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                            &size);
  if (status != ERROR_SUCCESS) return false;
  value.resize(size);

  const std::vector<std::string> texts = SplitTexts(value);
  std::string kept;
  bool changed = false;
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    const std::string& from = texts[i];
    const std::string to = i + 1 < texts.size() ? texts[i + 1] : std::string();
    if (to.empty() && IsKept(WindowsPathOf(from), folders, files)) {
      changed = true;
      continue;
    }
    kept += from;
    kept += '\0';
    if (i + 1 < texts.size()) {
      kept += to;
      kept += '\0';
    }
  }
  if (!changed) return true;
  if (kept.empty()) return RegDeleteValueA(key.get(), kPendingValue) == ERROR_SUCCESS;
  kept += '\0';
  return RegSetValueExA(key.get(), kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                        static_cast<DWORD>(kept.size())) == ERROR_SUCCESS;
}
