#pragma once
// The install log: typed records of what install runs changed on the
// machine, kept in the install folder under the product table's kInstallLog.
//
// Every change is recorded, and the log saved, before the change is made, so
// that a run that was killed midway can still be undone. The records of the
// run in progress are "open"; a run that ends well closes them (the earlier
// versions kept aside are dropped). One removal routine serves both a failed
// run, which undoes its open records, and the uninstall, which removes what
// every record names.
//
// Saved form, text of the ANSI code page, one record a line after the first
// line "VUR2 install log":
//   <state><change> TAB <place> TAB <name> TAB <aside>
// state '+' closed, '*' open; change and place by the letters of the enums
// below; name relative to the place's folder ("manual\page.html", "" for the
// folder itself); aside, for a replaced file, the name of the earlier version
// kept aside in the same folder. A programs entry record that replaced an
// earlier entry carries that entry's values in six more fields (name,
// version, folder, icon, uninstall command, size in KiB), with '%', tab,
// line ends and other control characters written as '%' and two hexadecimal
// digits.
//
// Who wrote it. The setup runs with administrator rights, and the install
// folder is often one that other users may write to: a log found there is
// believed only when this product's own save wrote it, as it stands. Each
// save keeps the SHA-256 digest of the log's text in the machine part of the
// registry, which only administrators write (see kInstallLogsKey); a log whose
// digest is not kept there (planted before an install, edited after one, or
// left by an older setup that kept none) is read as no log at all, and the
// uninstall then goes by the product's own names alone.
//
// What is believed of it. Even a log that its digest vouches for names, read
// back, only the product's own names in their own places: in the install
// folder the product's files (product::ProductFiles(), not the log itself),
// the manual folder and the folder itself; in the program group the table's
// shortcut files and the group itself; in the system folder the filter
// libraries; in the temporary folder a run's scratch folder; nothing in the
// Windows folder (the product places nothing there). A file set aside keeps
// the name it was made from. Other records are passed over. The records a
// run makes as it goes are its own and are undone as they are, should the
// run fail.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/product_layout.h"
#include "install/programs_entry.h"
#include "platform/exceptions.h"

// The log could not be saved.
class EInstallLogError : public Exception {
 public:
  using Exception::Exception;
};

// File name of the log in the install folder.
inline constexpr const char* kManifestName = product::kInstallLog;

// The registry key, under HKEY_LOCAL_MACHINE in its 32-bit view, where each
// save of a log keeps the digest of its text: one value per install folder,
// named by the folder's full path (without a trailing backslash), holding
// the SHA-256 digests of the texts believed, in upper-case hexadecimal and
// separated by a space. A save first adds the digest of the new text, then
// puts the new text in place, then leaves its digest alone: a run killed at
// any point leaves a log that one of them vouches for. A log that is removed
// takes its value with it. Nothing in it is secret: what makes it worth
// believing is that only administrators may write there (Wine does not
// enforce that; Windows does).
inline constexpr char kInstallLogsKey[] = "Software\\Cantavia\\VUR2 Setup\\Install logs";

enum class LogChange : char {
  kFileCreated = 'F',      // a file made new
  kFileReplaced = 'R',     // a file put in place of an earlier one, which is kept aside
  kFolderCreated = 'D',    // a folder made new
  kShortcutCreated = 'L',  // a shortcut in the program group
  kLibraryPlaced = 'X',    // a filter library put into the system folder and registered
  kProgramsEntry = 'P',    // the product's entry in the list of installed programs;
                           // aside "earlier" when an earlier install's entry stood there
  kAsideLeft = 'A',        // an earlier version set aside that could not be deleted
                           // when its run ended (in use): marked for removal at the
                           // next restart, and listed until it is gone
};

// The aside of a programs entry record that replaced an earlier entry.
inline constexpr char kEarlierProgramsEntry[] = "earlier";

enum class LogPlace : char {
  kInstallFolder = 'I',
  kProgramGroup = 'G',
  kSystemFolder = 'S',
  kWindowsFolder = 'W',
  kTemporaryFolder = 'T',  // the run's scratch folder in the temporary folder
};

struct LogRecord {
  LogChange change = LogChange::kFileCreated;
  LogPlace place = LogPlace::kInstallFolder;
  std::string name;   // relative to the place's folder; "" for the folder itself
  std::string aside;  // the earlier version kept aside, or ""
  bool closed = false;
  // Of a programs entry record: the entry that stood before the run.
  std::optional<ProgramsEntry> earlierEntry = std::nullopt;
};

// The folders the records are relative to, each without a trailing
// backslash (a drive root keeps its own).
struct LogFolders {
  std::string installFolder;
  std::string programGroup;
  std::string systemFolder;
  std::string temporaryFolder;  // empty where the run's scratch folder is not known
  std::string windowsFolder;
};

// The start of the name of a run's scratch folder.
using product::kScratchFolderPrefix;

// True for the name of a run's scratch folder: its prefix and 24
// hexadecimal digits.
bool IsScratchFolderName(std::string_view name);

class InstallLog {
 public:
  explicit InstallLog(LogFolders folders);

  // Reads the saved log of the install folder, if there is one, it is a
  // plain file there and its digest is the one its last save kept (see
  // above); otherwise the log holds no record. Lines that do not pass the
  // checks of a record (a name outside its place, a folder part in the
  // system or Windows folder, a name that is not the product's own in its
  // place) are passed over.
  void Load();

  const LogFolders& folders() const { return folders_; }
  const std::vector<LogRecord>& records() const { return records_; }
  std::vector<LogRecord>& records() { return records_; }
  // True when the log holds records of a run that never ended.
  bool HasOpenRecords() const;
  // True when a record names `name` of the install folder.
  bool NamesInInstallFolder(std::string_view name) const;
  // The full path of a record's name, and of its earlier version.
  std::string PathOf(const LogRecord& record) const;
  std::string AsidePathOf(const LogRecord& record) const;
  // The folder of a place, which its records' names are relative to.
  const std::string& FolderOf(LogPlace place) const;
  // A free name for keeping the earlier version of `name` aside.
  std::string AsideNameFor(const std::string& name);

  // Adds an open record and saves the log, before the change is made.
  // Throws EInstallLogError when the log cannot be saved.
  void Record(LogRecord record);
  // Makes way for a file of the run at `relative` of `place`, recorded
  // first: a free name gets a record of `created`; a plain file standing
  // there is set aside under a fresh name in its folder, through its checked
  // handle, and recorded as replaced (for a library: placed with an earlier
  // version aside), so that undoing the run puts it back. False, with nothing
  // recorded, when anything else stands there (a link, a folder, a second
  // name of a file, a name reached through a link) or the file cannot be
  // moved (in use).
  bool MakeWayFor(LogChange created, LogPlace place, const std::string& relative);
  // Takes back the newest record: its change was not made after all.
  void DropNewest();
  // The same for a record of MakeWayFor: an earlier file it set aside goes
  // back to its name first (the record stays when it cannot).
  void TakeBackNewest();
  // The run's changes stand: the log is saved with every record closed and
  // without files that are no longer there; then the earlier versions kept
  // aside are deleted, or, where this run's file has moved on (a file given
  // its final name), put back. An earlier version that cannot be deleted (in
  // use) is marked for removal at the next restart and stays listed.
  void Close();
  // Writes the log, replacing the saved one at once, and keeps its digest;
  // with no record left the saved log and its digest are deleted. Throws
  // EInstallLogError.
  void Save();
  // Sets the saved log aside under a name of its own and marks it for
  // removal at the next restart, with the files it still lists; its digest
  // goes, as nothing reads it again. False when it cannot be set aside.
  bool SetAsideForRestart(std::string* marked);

 private:
  LogFolders folders_;
  std::vector<LogRecord> records_;
  // The digest of the text on the disk, when it is this log's own (loaded
  // or saved by it); "" otherwise.
  std::string savedDigest_;
};

// True when `installFolder` (a full path) holds a saved log that this
// product's install wrote there, as it stands.
bool HoldsOwnInstallLog(const std::string& installFolder);

// Which records the removal undoes.
enum class Removal {
  kRollBack,   // the open records: a failed or killed run
  kUninstall,  // every record
};

// The one removal routine, newest record first. A file made by the run is
// deleted; a replaced file gets its earlier version back; a library is
// unregistered and deleted, and an earlier one put back and registered again;
// a shortcut is deleted; a folder is removed when it is empty; the programs
// entry goes, or the one that stood before the run comes back (see below).
// Every file is changed through its checked handle (file_ops.h): nothing is
// followed through a link or reparse point, and a name that is no longer the
// plain file the run made is left where it is and stays in the log. The
// uninstall takes from the system and Windows folders only the filter
// libraries; a file in use is marked for removal at the next restart and
// stays in the log, and the installed copy of the setup program stays. The
// log is saved afterwards (deleted when it is empty).
//
// No registry value is ever written from the log's fields. An entry that
// stood before a run that is rolled back comes back only when it named
// another install folder that holds an install of the product whose own log
// is vouched for: it is then written anew from the product table for that
// folder. One that named this same folder stays as the run left it (it names
// this folder, and the earlier install here comes back whole); any other
// earlier entry is not written, and the run's own entry goes.
struct RemovalResult {
  bool markedForRestart = false;  // some file goes only at the next restart
};
RemovalResult RemoveLoggedChanges(InstallLog& log, Removal which);
