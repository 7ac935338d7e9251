#pragma once
// What the install and uninstall tests check and prepare, with or without a
// window: a recorder of message boxes, and helpers for files, shortcuts, the
// registry, files marked for the restart and install packages.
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
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "classlib/dialogs.h"
#include "install/install_log.h"
#include "package/file_ops.h"
#include "support/box_recorder.h"
#include "support/links.h"
#include "support/test_folders.h"

namespace fixture {

// What a box showed: its caption, text and icon.
using Box = DialogRequest;
Box ErrorBox(const std::string& text);
Box InformationBox(const std::string& text);
Box PlainBox(const std::string& text);     // ShowMessage and the exception box
Box QuestionBox(const std::string& text);  // "Yes" and "No"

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

// --- The digests that vouch for install logs (install_log.h) ----------------------
// The digest of a log's text, as the registry keeps it.
std::string LogDigest(const std::string& text);
// Vouches for the log of `installFolder` as it stands, as a save of the
// install's does: for a log the test wrote by hand, standing in for one that
// the product's install saved.
void VouchForLog(const std::string& installFolder);
// What the registry keeps for the log of `installFolder`, if anything; and
// the same set to `value` (none: the value deleted).
std::optional<std::string> LogVouching(const std::string& installFolder);
void SetLogVouching(const std::string& installFolder, const std::optional<std::string>& value);
// Forgets every folder's.
void ForgetLogVouching();

// --- Files marked for removal at the next restart ----------------------------------
// The system's list (PendingFileRenameOperations) as it stands, raw.
std::string PendingRenames();
// The paths marked for removal (not for a rename), in order, as Windows paths.
std::vector<std::string> MarkedForRestart();
void ClearPendingRenames();
// The list as the system keeps it, in wide characters: its texts with their
// terminating zeros, the list's own end included; empty when there is none.
std::wstring PendingRenamesWide();
// Stores `value` as the list, exactly as given.
void SetPendingRenamesWide(const std::wstring& value);
// An ANSI path (as the tests' folders are spelt) in wide characters.
std::wstring WideOf(const std::string& ansi);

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
// Copies the sample package to `path` with the record of `item` holding
// `content` instead, under its right digest.
void MakePackageWithContent(const std::string& path, const std::string& item, const std::string& content);
// Every file under `folder` (subfolders included) with its bytes, by
// relative name; what "as it was" is compared against.
std::map<std::string, std::string> Snapshot(const std::string& folder);
// An archive without entries.
void MakeEmptyPackage(const std::string& path);

// --- What stands at the old scratch folder's name ----------------------------------
// Before the program starts, the temporary folder holds "cvpinst": a link to
// a folder of documents elsewhere, or a folder of another program's with a
// hidden file. Neither the install nor the close may touch either.
enum class OldScratch { Link, Folder };
class OldScratchFolder {
 public:
  OldScratchFolder(OldScratch kind, const std::string& root, const std::string& temporaryFolder);
  ~OldScratchFolder();
  OldScratchFolder(const OldScratchFolder&) = delete;
  OldScratchFolder& operator=(const OldScratchFolder&) = delete;
  // Both as they were, and nothing else in the temporary folder.
  void ExpectLeftAsItWas() const;
  static std::string NameOf(const ::testing::TestParamInfo<OldScratch>& info) {
    return info.param == OldScratch::Link ? "Link" : "Folder";
  }

 private:
  OldScratch kind_;
  std::string temporaryFolder_, elsewhere_, old_;
  std::map<std::string, std::string> documents_, scratch_;
};

}  // namespace fixture
