// The install procedure: unpack the payload items into the destination
// folder, give files their final names and places, register the filters,
// copy the setup files, create the program group's shortcuts and write the
// settings file; a failure removes what this run placed.
#include <hidden_texts.h>

#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "application.h"
#include "dialogs.h"
#include "files.h"
#include "form1.h"
#include "hidden_text.h"
#include "install_journal.h"
#include "programs_entry.h"

namespace {

// Payload items in install order; each is the package entry "<item>.cry".
constexpr const char* kItems[] = {"license", "readme",  "release", "vur2i",  "cve",    "vur2_hlp", "vur2_cnt",
                                  "vur2t",   "vur2",    "back05",  "cvpro",  "cvpro2", "cvr2t"};

// Files that take their final name in the install folder, or move into the
// system folder.
struct Replacement {
  const char* source;  // in the install folder
  const char* target;
  bool toSystemFolder;  // target in the system folder instead of the install folder
};
constexpr Replacement kReplacements[] = {
    {"vur2t.exe", "vur2.exe", false},     {"cvr2t.exe", "cvr2.exe", false}, {"vur2_hlp.hlp", "vur2.hlp", false},
    {"vur2_cnt.cnt", "vur2.cnt", false},  {"cvpro.ax", "cvpro.ax", true},   {"cvpro2.ax", "cvpro2.ax", true},
};

// The setup program, its package and the unzip engine: the installed copy
// from which the product is later uninstalled.
constexpr const char* kSetupFiles[] = {"setup.exe", "cvpinst.ilb", "UnzDll.dll"};

struct Shortcut {
  const char* file;  // in the install folder
  const char* caption;
};
constexpr Shortcut kShortcuts[] = {
    {"vur2.exe", "Cantavia Player II"}, {"cve.exe", "Cantavia Editor II"}, {"cvr2.exe", "Cantavia PROducer II"},
    {"vur2.hlp", "Help"},               {"release.txt", "Release notes"},  {"readme.txt", "Readme"},
    {"setup.exe", "Uninstall"},
};

// One step of the bar per payload item and per setup file.
constexpr int kProgressSteps = static_cast<int>(std::size(kItems) + std::size(kSetupFiles));

bool SameFile(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, FullPathOf(a).c_str(), -1, FullPathOf(b).c_str(),
                        -1) == CSTR_EQUAL;
}

// One run of the install procedure on the wizard window: the steps in the
// order the procedure takes them, and its three endings.
class Installation {
 public:
  explicit Installation(TForm1& form) : form_(form), folder_(form.DestinationFolder()) {}

  void Begin() {
    form_.PB->Hide();
    form_.PlacedFiles.clear();
  }

  // The scratch folder and the destination folder exist (created one level
  // deep when missing).
  bool FoldersReady() {
    form_.Zip.TempDir = form_.TempDir;
    CreateDirectoryA(form_.TempDir.c_str(), nullptr);
    if (!DirectoryExists(form_.TempDir)) {
      MessageDlg("Can't create temp directory!", mtError, mbOK, 0);
      return false;
    }
    CreateDirectoryA(folder_.c_str(), nullptr);
    if (!DirectoryExists(folder_)) {
      MessageDlg("Can't create directory!", mtError, mbOK, 0);
      return false;
    }
    form_.SetupDir = ProgramFolder();
    return true;
  }

  // The archive component is set up for the install package, which lists at
  // least one entry.
  bool PackageReady() {
    form_.Zip.Password = DecipherText(hidden_texts::kArchivePassword);
    form_.Zip.TempDir = form_.TempDir;
    form_.Zip.ExtrBaseDir = form_.TempDir;
    form_.Zip.ExtrOptions.Clear();
    form_.Zip.ExtrOptions << ExtrOverWrite;
    form_.Zip.List();
    if (form_.Zip.GetCount() < 1) {
      MessageDlg("INTERNAL ERROR E03", mtError, mbOK, 0);
      return false;
    }
    return true;
  }

  void CreateProgramGroup() { CreateDirectoryA(form_.GroupDir.c_str(), nullptr); }

  void ShowProgress() {
    form_.PB->SetMin(0);
    form_.PB->SetMax(kProgressSteps);
    form_.PB->SetPosition(0);
    form_.PB->Show();
  }

  // Unpacks the items in order while each succeeds; UnpackItem has told the
  // user about the one that failed.
  bool UnpackItems() {
    for (const char* item : kItems)
      if (!form_.UnpackItem(item)) return false;
    return true;
  }

  // Final names and places. A row whose source is missing (an item that was
  // not unpacked) leaves its target alone: an earlier install's program or
  // registered filter is not deleted with nothing to take its place.
  void PlaceFiles() {
    for (const Replacement& row : kReplacements) {
      const std::string source = folder_ + "\\" + row.source;
      const std::string target = row.toSystemFolder ? form_.SystemDir + row.target : folder_ + "\\" + row.target;
      if (!FileExists(source)) continue;
      DeleteFileA(target.c_str());
      if (MoveFileA(source.c_str(), target.c_str())) Journal(target);
    }
  }

  // Copies the setup files into the install folder; a copy that fails is
  // reported and ends the install.
  bool CopySetupFiles() {
    for (const char* name : kSetupFiles) {
      form_.PB->SetPosition(form_.PB->Position() + 1);
      const std::string source = form_.SetupDir + name;
      const std::string target = folder_ + "\\" + name;
      // Installing into the setup program's own folder: the file is there.
      if (SameFile(source, target)) continue;
      Journal(target);
      if (form_.Zip.CopyFileA(source, target) < 0 || !FileExists(target)) {
        MessageDlg(std::string("Can't copy file ") + name + "!", mtError, mbOK, 0);
        return false;
      }
    }
    return true;
  }

  void CreateShortcuts() {
    for (const Shortcut& row : kShortcuts) {
      const std::string linkFile = form_.GroupDir + row.caption + ".LNK";
      const bool existed = FileExists(linkFile);
      form_.CreateShortcut(row.file, row.caption);
      Application().ProcessMessages();  // each shortcut takes the shell a while
      if (!existed && FileExists(linkFile)) createdLinks_.push_back(linkFile);
    }
  }

  // The settings file, then the manifest of the files placed, which the
  // uninstall reads.
  void WriteSettings() {
    const std::string settingsFile = folder_ + "\\vur2.ini";
    // An earlier settings file keeps its other entries and is not this run's.
    if (!FileExists(settingsFile)) Journal(settingsFile);
    form_.WriteSettings();
    Journal(folder_ + "\\" + kManifestName);
    WriteInstallManifest(folder_, form_.PlacedFiles);
  }

  // The entry in the system's list of installed programs; an earlier one is
  // kept aside so that a failure can put it back.
  void RegisterProgramsEntry() {
    entryBefore_ = ReadProgramsEntry();
    entryWritten_ = true;
    WriteProgramsEntry(ProgramsEntryFor(FullPathOf(folder_), InstalledBytes()));
  }

  void SucceedEnding() {
    const std::string message = DecipherText(hidden_texts::kCompletionMessage);
    MessageDlg(message, mtInformation, mbOK, 0);
    // The window closes once the procedure has returned; until then it says
    // what is left to do.
    form_.Close();
    form_.L_I1->SetCaption("");
    form_.L_I2->SetCaption("OK, close the setup.");
    form_.Button2->SetEnabled(true);
    form_.Button2->SetCaption("Close");
  }

  // Removes what this run placed in the install folder (and the shortcuts it
  // made), never a file that was there before, and tells the user.
  void FailureEnding() {
    EarlyExitTail();
    if (entryWritten_) RestoreProgramsEntry(entryBefore_);
    RemovePlacedFiles(form_.PlacedFiles, folder_);
    for (const std::string& linkFile : createdLinks_) DeleteFileForced(linkFile);
    const std::string message = DecipherText(hidden_texts::kInstallFailureMessage);
    MessageDlg(message, mtError, mbOK, 0);
  }

  // The window stays on the copying page with "Exit" as its way out.
  void EarlyExitTail() {
    form_.Button2->SetEnabled(true);
    form_.L_I1->Hide();
    form_.L_I2->Hide();
    form_.PB->Hide();
  }

 private:
  void Journal(const std::string& path) { RecordPlacedFile(form_.PlacedFiles, folder_, path); }

  std::uint64_t InstalledBytes() const {
    std::uint64_t total = 0;
    for (const std::string& placed : form_.PlacedFiles) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (GetFileAttributesExA(placed.c_str(), GetFileExInfoStandard, &data))
        total += (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    }
    return total;
  }

  TForm1& form_;
  const std::string folder_;  // the destination folder, without a trailing backslash
  std::vector<std::string> createdLinks_;
  std::optional<ProgramsEntry> entryBefore_;
  bool entryWritten_ = false;
};

}  // namespace

void TForm1::InstallProgram() {
  Installation install(*this);
  try {
    install.Begin();
    if (!install.FoldersReady() || !install.PackageReady()) return install.EarlyExitTail();
    install.CreateProgramGroup();
    install.ShowProgress();
    bool complete = install.UnpackItems();
    install.PlaceFiles();
    RegisterFilters(true);
    if (complete) complete = install.CopySetupFiles();
    if (complete) install.CreateShortcuts();
    if (complete) install.WriteSettings();
    if (complete) install.RegisterProgramsEntry();
    if (complete) return install.SucceedEnding();
  } catch (...) {
    // A file or settings error ends the work and is shown; then the failure
    // ending runs, so the window does not stay on a disabled "Exit".
    Application().HandleException(std::current_exception());
  }
  install.FailureEnding();
}
