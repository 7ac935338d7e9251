/*
 * Shared groundwork for the end-to-end scenarios. Each Scenario owns a fresh folder, under the
 * temp folder or, when kept, under the build folder, and CopyDemo puts the demo's setup files into
 * it. RemoveProductTraces clears what an install leaves outside that folder: the filter libraries
 * in the system folder and their class keys, the programs entry, the program group and the temp
 * scratch folders. InstalledFiles and IsSetAsideSetupProgram describe what a finished install or
 * uninstall should leave.
 */
#include "scenario.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "driver/disk.h"
#include "driver/paths.h"

namespace e2e {

namespace {
constexpr char kGroupName[] = "Cantavia Player II PRO";
}  // namespace

std::string ClassKey(const filter_ids::FilterClass& filter) {
  return std::string(filter_ids::kClassesKey) + "\\" + filter.classId;
}

// Built once on first call; names are relative to the install folder, with a subfolder joined by a
// backslash.
const std::set<std::string>& InstalledFiles() {
  static const std::set<std::string> files{"vur2.exe",    "cvr2.exe",   "cve.exe",     "vur2.hlp",
                                           "vur2.cnt",    "vur2i.ico",  "license.txt", "readme.txt",
                                           "release.txt", "back05.avi", "setup.exe",   "cvpinst.ilb",
                                           "unzdll.dll",  "vur2.ini",   "vur2.lst",    "manual\\vur2.html"};
  return files;
}

std::string GroupFolder() { return ProgramsFolder() + kGroupName + "\\"; }

// Returns bare names, not paths, and an empty set when none exist.
std::set<std::string> ScratchFolders() {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((TempFolder() + "cvpinst-*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.insert(data.cFileName);
  while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

void RemoveProductTraces() {
  for (const auto& filter : kFilters) {
    const std::string library = SystemFolder() + filter.fileName;
    // Clearing the attributes first lets DeleteFileA remove a read-only library.
    SetFileAttributesA(library.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(library.c_str());
    DeleteRegistryTree(filter_ids::kClassesRoot, ClassKey(filter));
  }
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kProgramsEntryKey);
  RemoveTree(GroupFolder(), ProgramsFolder());
  for (const std::string& name : ScratchFolders()) RemoveTree(TempFolder() + name + "\\", TempFolder());
}

Scenario::Scenario(const std::string& name, bool keep)
    : keep_(keep),
      guard_(keep ? BuildFolder() : TempFolder()),
      root_(keep ? BuildFolder() + "walk\\" : TempFolder() + "vur2-e2e\\" + name + "\\"),
      shots_(name) {
  // Leftovers of an earlier run are removed before the folder is made anew.
  RemoveTree(root_, guard_);
  MakeFolders(root_);
}

Scenario::~Scenario() {
  if (keep_) return;
  // A throw out of the destructor would end the program, so the error is reported as a test
  // failure instead.
  try {
    RemoveTree(root_, guard_);
  } catch (const DriverError& error) {
    ADD_FAILURE() << error.what();
  }
  // The common parent goes with the last scenario (fails while another
  // one's folder is still there).
  RemoveDirectoryA((TempFolder() + "vur2-e2e").c_str());
}

std::string Scenario::CopyDemo(const std::string& name, bool withPackage) const {
  const std::string folder = root_ + name + "\\";
  MakeFolders(folder);
  for (const char* file : {"setup.exe", "UnzDll.dll", "cvpinst.ilb"}) {
    // Without the package only setup.exe and UnzDll.dll are copied.
    if (!withPackage && std::string(file) == "cvpinst.ilb") continue;
    CopyOneFile(DemoFolder() + file, folder + file);
  }
  return folder;
}

bool IsSetAsideSetupProgram(const std::string& name) {
  const std::string lower = Lower(name);
  // Eleven characters of prefix plus eight hex digits make 19, e.g. setup.exe.~1a2b3c4d; Lower
  // makes the match ignore case.
  return lower.size() == 19 && lower.rfind("setup.exe.~", 0) == 0 &&
         lower.find_first_not_of("0123456789abcdef", 11) == std::string::npos;
}

}  // namespace e2e
