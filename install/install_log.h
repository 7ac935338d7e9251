#pragma once
// The install log: typed records of what install runs changed on the
// machine, kept in the install folder as "vur2.lst".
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
// below; name relative to the place's folder ("manual\vur2.html", "" for the
// folder itself); aside, for a replaced file, the name of the earlier version
// kept aside in the same folder. A file without the first line is an older
// manifest, one relative name per line, read as closed file records.
#include <string>
#include <string_view>
#include <vector>

#include "classlib/exceptions.h"

// The log could not be saved.
class EInstallLogError : public Exception {
 public:
  using Exception::Exception;
};

// File name of the log in the install folder. It does not match the
// uninstall's own pattern "cvp*.*".
inline constexpr char kManifestName[] = "vur2.lst";

enum class LogChange : char {
  kFileCreated = 'F',      // a file made new
  kFileReplaced = 'R',     // a file put in place of an earlier one, which is kept aside
  kFolderCreated = 'D',    // a folder made new
  kShortcutCreated = 'L',  // a shortcut in the program group
  kLibraryPlaced = 'X',    // a filter library put into the system folder and registered
  kProgramsEntry = 'P',    // the product's entry in the list of installed programs;
                           // aside "earlier" when an earlier install's entry stood there
};

// The aside of a programs entry record that replaced an earlier entry.
inline constexpr char kEarlierProgramsEntry[] = "earlier";

enum class LogPlace : char {
  kInstallFolder = 'I',
  kProgramGroup = 'G',
  kSystemFolder = 'S',
  kTemporaryFolder = 'T',  // the run's scratch folder, "cvpinst-..." in the temporary folder
};

struct LogRecord {
  LogChange change = LogChange::kFileCreated;
  LogPlace place = LogPlace::kInstallFolder;
  std::string name;   // relative to the place's folder; "" for the folder itself
  std::string aside;  // the earlier version kept aside, or ""
  bool closed = false;
};

// The folders the records are relative to, each without a trailing
// backslash (a drive root keeps its own).
struct LogFolders {
  std::string installFolder;
  std::string programGroup;
  std::string systemFolder;
  std::string temporaryFolder;  // empty where the run's scratch folder is not known
};

// The start of the name of a run's scratch folder.
inline constexpr char kScratchFolderPrefix[] = "cvpinst-";

// True for the name of a run's scratch folder: "cvpinst-" and 24
// hexadecimal digits.
bool IsScratchFolderName(std::string_view name);

class InstallLog {
 public:
  explicit InstallLog(LogFolders folders);

  // Reads the saved log of the install folder, if there is one. Lines that
  // do not pass the checks of a record (a name outside its place, a system
  // folder file other than the filter libraries) are passed over.
  void Load();

  const LogFolders& folders() const { return folders_; }
  const std::vector<LogRecord>& records() const { return records_; }
  std::vector<LogRecord>& records() { return records_; }
  // True when the log holds records of a run that never ended.
  bool HasOpenRecords() const;
  // The full path of a record's name, and of its earlier version.
  std::string PathOf(const LogRecord& record) const;
  std::string AsidePathOf(const LogRecord& record) const;
  // A free name for keeping the earlier version of `name` aside.
  std::string AsideNameFor(const std::string& name);

  // Adds an open record and saves the log, before the change is made.
  // Throws EInstallLogError when the log cannot be saved.
  void Record(LogRecord record);
  // Takes back the newest record: its change was not made after all.
  void DropNewest();
  // The run's changes stand: the log is saved with every record closed and
  // without files that are no longer there; then the earlier versions kept
  // aside are deleted, or, where this run's file has moved on (a file given
  // its final name), put back.
  void Close();
  // Writes the log, replacing the saved one at once; with no record left the
  // saved log is deleted. Throws EInstallLogError.
  void Save();

 private:
  LogFolders folders_;
  std::vector<LogRecord> records_;
  std::string runTag_;
  int asideCount_ = 0;
};

// Which records the removal undoes.
enum class Removal {
  kRollBack,   // the open records: a failed or killed run
  kUninstall,  // every record
};

// The one removal routine, newest record first. A file made by the run is
// deleted; a replaced file gets its earlier version back; a library is
// unregistered and deleted, and an earlier one put back and registered again;
// a shortcut is deleted; a folder is removed when it is empty. Nothing is
// followed through a link or reparse point, and nothing is touched that is
// not a plain file or folder. In the uninstall a file that is in use is
// marked for removal at the next restart and stays in the log, and the
// installed copy of the setup program stays. The log is saved afterwards
// (deleted when it is empty).
void RemoveLoggedChanges(InstallLog& log, Removal which);

// The name of `path` relative to `folder` ("manual\vur2.html") when the path
// lies inside the folder (at any depth), otherwise "". Letter case does not
// count.
std::string RelativeToFolder(const std::string& folder, const std::string& path);

// True when a path, or any folder on the way to it below `base`, is a link or
// reparse point (`base` itself included).
bool PassesThroughLink(const std::string& base, const std::string& relative);

// Deletes a plain file (its attributes cleared first). A link or reparse
// point is left alone. True when nothing is left at the name.
bool DeleteOwnFile(const std::string& path);
