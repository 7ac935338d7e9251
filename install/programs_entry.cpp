/*
 * Builds, reads, writes and removes the product's entry in the system's list of installed
 * programs, every registry call using the 32-bit view. ProgramsEntryFor derives the entry from the
 * install folder and the installed size. WriteProgramsEntry first removes the key, then writes
 * each value; on any failure it removes the key again before raising. ReadProgramsEntry gives
 * empty text for a missing text value and zero for a missing size.
 */
#include "install/programs_entry.h"

#include <windows.h>

#include "install/product_layout.h"
#include "platform/handles.h"

namespace {

// The 32-bit view whatever the bitness of the program reading or writing it.
constexpr REGSAM kView = KEY_WOW64_32KEY;

std::optional<std::string> ReadText(HKEY key, const char* name) {
  DWORD size = 0;
  // The first call asks only for the size in bytes, terminator included; the second fills a buffer
  // of that size, and fails if the value grew in between.
  if (RegGetValueA(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  std::string text(size, '\0');
  if (RegGetValueA(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
    return {};
  // size now counts the bytes written with the terminating null, which is dropped: "abc" gives 4
  // and is cut to 3.
  text.resize(size > 0 ? size - 1 : 0);
  return text;
}

bool WriteText(HKEY key, const char* name, const std::string& text) {
  // The length passed includes the terminating null that REG_SZ data carries.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool WriteNumber(HKEY key, const char* name, DWORD number) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
         ERROR_SUCCESS;
}

}  // namespace

ProgramsEntry ProgramsEntryFor(const std::string& installFolder, std::uint64_t installedBytes) {
  ProgramsEntry entry;
  entry.displayName = product::kName;
  entry.displayVersion = product::kVersion;
  entry.installLocation = installFolder;
  entry.displayIcon = installFolder + "\\" + std::string(product::kPlayer);
  entry.uninstallString = "\"" + installFolder + "\\" + std::string(product::kSetupProgram) + "\"";
  // Rounds up to whole KiB: 1025 bytes give 2, 0 bytes give 0; anything above UINT32_MAX KiB is
  // clamped to it.
  const std::uint64_t kib = (installedBytes + 1023) / 1024;
  entry.estimatedSizeKiB = kib > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(kib);
  return entry;
}

std::optional<ProgramsEntry> ReadProgramsEntry() {
  win::RegistryKey key;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgramsEntryKey.c_str(), 0, KEY_READ | kView, &opened) !=
      ERROR_SUCCESS)
    return {};
  key.reset(opened);
  ProgramsEntry entry;
  entry.displayName = ReadText(key.get(), "DisplayName").value_or("");
  entry.displayVersion = ReadText(key.get(), "DisplayVersion").value_or("");
  entry.installLocation = ReadText(key.get(), "InstallLocation").value_or("");
  entry.displayIcon = ReadText(key.get(), "DisplayIcon").value_or("");
  entry.uninstallString = ReadText(key.get(), "UninstallString").value_or("");
  DWORD size = 0;
  DWORD number = 0;
  // RegGetValueA needs the buffer's size on entry; a missing or non-DWORD value leaves
  // estimatedSizeKiB at 0.
  size = sizeof number;
  if (RegGetValueA(key.get(), nullptr, "EstimatedSize", RRF_RT_REG_DWORD, nullptr, &number, &size) ==
      ERROR_SUCCESS)
    entry.estimatedSizeKiB = number;
  return entry;
}

void WriteProgramsEntry(const ProgramsEntry& entry) {
  // Whatever the key held before goes, so that it holds exactly this entry.
  RemoveProgramsEntry();
  HKEY created = nullptr;
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProgramsEntryKey.c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_WRITE | kView, nullptr, &created, nullptr);
  win::RegistryKey key(status == ERROR_SUCCESS ? created : nullptr);
  const bool written = key && WriteText(key.get(), "DisplayName", entry.displayName) &&
                       WriteText(key.get(), "DisplayVersion", entry.displayVersion) &&
                       WriteText(key.get(), "InstallLocation", entry.installLocation) &&
                       WriteText(key.get(), "DisplayIcon", entry.displayIcon) &&
                       WriteText(key.get(), "UninstallString", entry.uninstallString) &&
                       WriteNumber(key.get(), "EstimatedSize", entry.estimatedSizeKiB) &&
                       WriteNumber(key.get(), "NoModify", 1) && WriteNumber(key.get(), "NoRepair", 1);
  if (!written) {
    // The handle is closed before the key is deleted again.
    key.reset();
    RemoveProgramsEntry();  // no half-written entry is left behind
    throw EProgramsEntryError(std::string("Unable to write to HKEY_LOCAL_MACHINE\\") + kProgramsEntryKey);
  }
}

bool RemoveProgramsEntry() {
  const LSTATUS status = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kProgramsEntryKey.c_str(), kView, 0);
  // A key that was never there counts as removed.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
