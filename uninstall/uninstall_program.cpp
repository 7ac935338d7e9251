// The uninstall procedure, run from the installed copy of the setup program:
// the settings file beside it names the install folder, which is emptied of
// the product's files; the filters are unregistered and removed, and the
// program group goes.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs.h"
#include "files.h"
#include "form1.h"
#include "ini_files.h"
#include "install_journal.h"
#include "programs_entry.h"

namespace {

// Files of the product in the install folder besides those matching "cvp*.*".
constexpr const char* kProductFiles[] = {"cve.exe",    "license.txt", "readme.txt", "release.txt",
                                         "vur2.ini",   "cvr2.ini",    "UnzDll.dll", "back05.avi",
                                         "cvpro.ax",   "cvr2.exe",    "cvr2.vpr"};

// The installed copy of the setup program: it is the program that runs the
// uninstall, and it stays.
constexpr char kSetupProgram[] = "setup.exe";

bool SameName(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

// Every folder part of a relative name, "a\b\c.txt" giving "a\b" and "a".
void AddFolderParts(const std::string& entry, std::vector<std::string>& folders) {
  for (size_t cut = entry.find_last_of("\\/"); cut != std::string::npos && cut > 0;
       cut = entry.find_last_of("\\/", cut - 1)) {
    folders.push_back(entry.substr(0, cut));
  }
}

// Removes the files the install listed in its manifest (`installFolder` ends
// in a backslash): plain files inside the install folder only, the setup
// program excepted; then the subfolders they lay in, once empty, and the
// manifest itself.
void RemoveManifestFiles(const std::string& installFolder, const std::vector<std::string>& entries) {
  std::vector<std::string> folders;
  for (const std::string& entry : entries) {
    if (SameName(entry, kSetupProgram)) continue;
    const std::string path = installFolder + entry;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      continue;
    DeleteFileForced(path);
    AddFolderParts(entry, folders);
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '\\') + std::count(a.begin(), a.end(), '/') >
           std::count(b.begin(), b.end(), '\\') + std::count(b.begin(), b.end(), '/');
  });
  for (const std::string& folder : folders) RemoveDirectoryA((installFolder + folder).c_str());
  DeleteFileForced(installFolder + kManifestName);
}

}  // namespace

void TForm1::UninstallProgram() {
  auto failureState = [this] {
    L_I3->SetCaption("Uninstall error.");
    Button2->Show();
    Button2->SetEnabled(true);
    MessageDlg("Can't read configuration data.", mtInformation, mbOK, 0);
  };

  const std::string settingsFile = ProgramFolder() + "vur2.ini";
  if (!FileExists(settingsFile)) return failureState();
  std::string installFolder = TIniFile(settingsFile).ReadString("Options", "Install", "");
  if (installFolder.empty()) return failureState();
  // File names and patterns are appended to the folder directly.
  if (installFolder.back() != '\\' && installFolder.back() != '/') installFolder += '\\';
  const std::vector<std::string> manifest =
      ReadInstallManifest(installFolder.substr(0, installFolder.size() - 1));

  // The filters unregister themselves before their files go.
  RegisterFilters(false);
  DeleteFileForced(SystemDir + "cvpro.ax");
  DeleteFileForced(SystemDir + "cvpro2.ax");

  SweepFiles(installFolder, "cvp*.*");
  for (const char* name : kProductFiles) DeleteFileForced(installFolder + name);
  RemoveManifestFiles(installFolder, manifest);
  // Fails quietly while the folder still holds the setup program or files of
  // the user's own.
  RemoveDirectoryA(installFolder.c_str());

  SweepFiles(GroupDir, "*.*");
  RemoveDirectoryA(GroupDir.c_str());

  // The entry in the list of installed programs goes with the install it
  // names, never one of another folder.
  if (const auto entry = ReadProgramsEntry();
      entry && SameName(FullPathOf(entry->installLocation + "\\"), FullPathOf(installFolder)))
    RemoveProgramsEntry();

  MessageDlg(" OK ", mtInformation, mbOK, 0);
  Close();
}
