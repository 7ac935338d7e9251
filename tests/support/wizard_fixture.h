#pragma once
// What the install and uninstall tests share: a wizard window whose folders
// all lie in a folder of the test, a recorder of message boxes, and helpers
// for files, shortcuts, the registry and install packages.
//
// The test program's folder holds what an install needs beside the running
// setup program (staged by the build): setup.exe, cvpinst.ilb (the sample
// package), UnzDll.dll, the two filter libraries under "filters\" and the
// product's files under "product\".
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/form1.h"
#include "classlib/dialogs.h"
#include "install/install_log.h"
#include "package/file_ops.h"
#include "support/box_recorder.h"
#include "support/links.h"
#include "support/test_folders.h"

namespace fixture {

// Payload items in install order (the package entries "<item>.cry").
extern const std::vector<std::string> kItems;

// What a box showed: its caption, text and icon.
using Box = DialogRequest;
Box ErrorBox(const std::string& text);
Box InformationBox(const std::string& text);
Box PlainBox(const std::string& text);  // ShowMessage and the exception box

using test_support::BoxRecorder;

// A fresh folder under the temporary path, removed with its content.
using test_support::ScratchFolder;

// --- Files -------------------------------------------------------------------
// Whole files, as every test reads and writes them.
using test_support::ReadBytes;
using test_support::WriteBytes;
void MakeFolder(const std::string& path);
// Deletes a folder tree, read-only files too, without entering links.
using test_support::RemoveTree;
// Files under `folder` (no trailing backslash needed) as relative names,
// subfolders included.
std::set<std::string> FilesUnder(const std::string& folder);
// Holds a file open without sharing it, as another program might.
class LockedFile {
 public:
  explicit LockedFile(const std::string& path);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  HANDLE handle_;
};
// --- Links, made from the Linux side as Wine shows them (links.h) ------------
using test_support::MakeSymbolicLink;
using test_support::RemoveSymbolicLink;
using test_support::RunLinuxProgram;
using test_support::UnixPathOf;
// Names of every entry (files and folders) directly in `folder`.
std::set<std::string> EntriesIn(const std::string& folder);
// Lines of a text file, without line ends.
std::vector<std::string> ReadLines(const std::string& path);
// The lines of a new settings file for an install into `destination`.
std::vector<std::string> FreshSettingsLines(const std::string& destination);

// The test program's folder and the staged files in it.
std::string ProgramDir();                    // with a trailing backslash
std::string StagedPackage();                 // ...\cvpinst.ilb
std::string StagedFilter(const char* name);  // ...\filters\cvpro.ax
std::string ProductFile(const char* name);   // ...\product\vur2t.exe

// --- Registry: the filters' classes under HKLM\Software\Classes\CLSID ------------
// The InprocServer32 path of a class, "" when the class is not registered.
std::string RegisteredServer(const char* classId);
void RemoveFilterClasses();

// --- Files marked for removal at the next restart ----------------------------------
// The system's list (PendingFileRenameOperations) as it stands, raw.
std::string PendingRenames();
// The paths marked for removal (not for a rename), in order, as Windows paths.
std::vector<std::string> MarkedForRestart();
void ClearPendingRenames();

// --- Shortcuts -------------------------------------------------------------------
struct LinkInfo {
  bool loaded = false;
  std::string path, description, arguments, workingDirectory, iconPath;
  int iconIndex = -1;
};
LinkInfo ReadLink(const std::string& linkFile);

// --- Packages ------------------------------------------------------------------
// CorruptEntry: a byte flipped in the middle of its ciphertext; OmitEntry:
// left out; WrongDigest: an item record that deciphers and passes its checks
// but whose digest is not that of its content.
enum class Damage { CorruptEntry, OmitEntry, WrongDigest };
// Copies the sample package to `path`, with the entry of item `itemNumber`
// (1-based, install order) damaged: a byte flipped in the middle of its
// ciphertext, or the entry left out.
void MakeDamagedPackage(const std::string& path, int itemNumber, Damage damage);
// Copies the sample package to `path` with the records of the items named in
// `kinds` given that LocationKind, and the entry of item `corruptItem`
// (1-based, install order; 0 for none) damaged as CorruptEntry damages it.
void MakePackageWithKinds(const std::string& path, const std::map<std::string, std::uint8_t>& kinds,
                          int corruptItem = 0);
// Every file under `folder` (subfolders included) with its bytes, by
// relative name; what "as it was" is compared against.
std::map<std::string, std::string> Snapshot(const std::string& folder);
// An archive without entries.
void MakeEmptyPackage(const std::string& path);

// A wizard window on its welcome page, with every folder in a test folder:
//   root\scratch\   TempDir (the temporary folder)        root\group\   GroupDir
//   root\system\    SystemDir      root\Cantavia Player II   destination
//   root\windows\   WindowsDir
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new wizard window with the test's folders, as a new run of the setup
  // program would open it.
  void OpenWizard();
  // Clicks "Next >>" from the welcome page through the install pages to
  // "Install", as the user does: the wizard shows the copying page and runs
  // the install procedure.
  void RunInstall();
  // Clicks "Next >>" from the welcome page with "Uninstall" chosen: the
  // wizard offers the uninstall when a settings file lies in SetupDir.
  void ShowUninstallPage();
  // Clicks "Uninstall" on that page: the wizard shows the uninstall progress
  // page and runs the uninstall procedure.
  void RunUninstall();
  void UsePackage(const std::string& path);

  // The folders of the install log of an install into `destination` (by
  // default the test's), with the scratch folders' folder when given.
  LogFolders InstallFolders(const std::string& temporaryFolder = "") const {
    return InstallFolders(Destination(), temporaryFolder);
  }
  LogFolders InstallFolders(const std::string& destination, const std::string& temporaryFolder) const {
    return {destination, form_->GroupDir, form_->SystemDir, temporaryFolder, form_->WindowsDir};
  }

  std::string Destination() const { return root() + "Cantavia Player II"; }
  std::string Dest(const std::string& name) const { return Destination() + "\\" + name; }
  std::string root() const { return folder_.Path() + "\\"; }  // with a trailing backslash

  ScratchFolder folder_;
  BoxRecorder recorder_;
  std::unique_ptr<TForm1> form_;

 private:
  // "Next >>" on the welcome page, `action` chosen on the action page, and
  // "Next >>" again.
  void ChooseAction(int action);
};

}  // namespace fixture
