// The product's entry in the system's list of installed programs: where it
// lies, what it says, and that a real client of the list sees it.
#include "install/programs_entry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "install/install_log.h"
#include "support/procedure_fixture.h"
#include "support/registry.h"

namespace {

using namespace fixture;

constexpr char kListed[] = "CantaviaPlayerIIPRO|||Cantavia Player II PRO";

bool Listed() {
  const std::vector<std::string> programs = test_support::ListedPrograms();
  return std::find(programs.begin(), programs.end(), kListed) != programs.end();
}

// Whether the key exists at `path` of the 64-bit view, as a 64-bit program
// such as the system's own list would look.
bool KeyIn64BitView(const std::string& path) {
  return test_support::RegistryKeyExists(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY);
}

DWORD NumberOf(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgramsEntryKey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD value = 0, size = sizeof value;
  RegGetValueA(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  RegCloseKey(key);
  return value;
}

class ProgramsEntryTest : public ProcedureTest {};

TEST_F(ProgramsEntryTest, EntryLiesInThe32BitViewAndTheSystemListShowsIt) {
  const ProgramsEntry entry = ProgramsEntryFor("C:\\Program Files (x86)\\Cantavia", 5 * 1024 * 1024 + 1);
  EXPECT_EQ(entry.displayName, "Cantavia Player II PRO");
  EXPECT_EQ(entry.displayVersion, "1.2");
  EXPECT_EQ(entry.displayIcon, "C:\\Program Files (x86)\\Cantavia\\vur2.exe");
  EXPECT_EQ(entry.uninstallString, "\"C:\\Program Files (x86)\\Cantavia\\setup.exe\"");
  EXPECT_EQ(entry.estimatedSizeKiB, 5u * 1024 + 1);
  ASSERT_FALSE(Listed());

  WriteProgramsEntry(entry);
  EXPECT_EQ(ReadProgramsEntry(), entry);
  EXPECT_EQ(NumberOf("NoModify"), 1u);
  EXPECT_EQ(NumberOf("NoRepair"), 1u);
  EXPECT_TRUE(KeyIn64BitView("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                             std::string(kProgramsEntryName)));
  EXPECT_FALSE(KeyIn64BitView(kProgramsEntryKey));
  EXPECT_TRUE(Listed());

  EXPECT_TRUE(RemoveProgramsEntry());
  EXPECT_FALSE(ReadProgramsEntry());
  EXPECT_FALSE(Listed());
}

TEST_F(ProgramsEntryTest, CompleteInstallAddsTheEntryAndAFailedOneLeavesTheListAsItWas) {
  RunInstall();
  const std::optional<ProgramsEntry> entry = ReadProgramsEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->installLocation, Destination());
  EXPECT_EQ(entry->uninstallString, "\"" + Dest("setup.exe") + "\"");
  EXPECT_EQ(entry->displayIcon, Dest("vur2.exe"));
  // The package copy alone is larger than a kibibyte for each of its entries.
  EXPECT_GT(entry->estimatedSizeKiB, 13u);
  EXPECT_TRUE(Listed());

  // A second install that fails leaves the entry of the first one.
  MakeDamagedPackage(root() + "damaged.ilb", 13, Damage::CorruptEntry);
  UsePackage(root() + "damaged.ilb");
  RunInstall();
  EXPECT_EQ(ReadProgramsEntry(), entry);

  // A failed first install leaves none.
  RemoveProgramsEntry();
  UsePackage(root() + "damaged.ilb");
  RunInstall();
  EXPECT_FALSE(ReadProgramsEntry());
  EXPECT_FALSE(Listed());
}

}  // namespace
