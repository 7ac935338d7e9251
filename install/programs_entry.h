#pragma once
// The product's entry in the system's list of installed programs ("Programs
// and Features"), so that users remove it the way they remove everything
// else. It lives in the machine part of the registry, in the 32-bit view, as
// the product is a 32-bit program:
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\<kProgramsEntryName>
// Its UninstallString starts the installed copy of the setup program, whose
// wizard then offers "Uninstall".
#include <cstdint>
#include <optional>
#include <string>

#include "install/product_layout.h"
#include "platform/exceptions.h"

// The entry could not be written.
class EProgramsEntryError : public Exception {
 public:
  using Exception::Exception;
};

using product::kProgramsEntryName;
inline const std::string kProgramsEntryKey =
    std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProgramsEntryName;

struct ProgramsEntry {
  std::string displayName;
  std::string displayVersion;
  std::string installLocation;  // the install folder, without a trailing backslash
  std::string displayIcon;      // the player
  std::string uninstallString;  // the installed setup program, quoted
  std::uint32_t estimatedSizeKiB = 0;

  bool operator==(const ProgramsEntry&) const = default;
};

// The entry of an install into `installFolder` (a full path, without a
// trailing backslash) whose files take `installedBytes`.
ProgramsEntry ProgramsEntryFor(const std::string& installFolder, std::uint64_t installedBytes);

// The entry as it stands in the registry, if there is one.
std::optional<ProgramsEntry> ReadProgramsEntry();

// Writes the entry, replacing whatever the key held. Throws
// EProgramsEntryError when the registry refuses it.
void WriteProgramsEntry(const ProgramsEntry& entry);

// Removes the entry; true when it is gone afterwards.
bool RemoveProgramsEntry();
