#pragma once
// Small file helpers shared by the install-package code. Paths are byte
// strings (the Windows ANSI code page on Windows); everything here works the
// same on Windows and on POSIX hosts, where the packaging tool also runs.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.h"

namespace package {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for the characters that separate folders in a path of this system
// ('\\' and '/' on Windows, '/' elsewhere).
bool IsPathSeparator(char c);

// The folder part of a path: everything before its last separator. A root
// ("C:\", "/") keeps its separator; a bare name yields "".
std::string FolderOf(std::string_view path);

// The last component of a path.
std::string NameOf(std::string_view path);

// Whether a path ends in a separator (a character of its own, not the trail
// byte of a double-byte character).
bool EndsWithSeparator(std::string_view path);

// The path without the separators it ends in; a root ("C:\", "\", "/")
// keeps its own.
std::string WithoutTrailingSeparators(std::string_view path);

// folder + separator + name, without doubling a separator the folder already
// ends in (a drive root such as "C:\").
std::string JoinPath(std::string_view folder, std::string_view name);

// True when two names or paths are equal apart from letter case, as the
// file system compares names: on Windows through the system's invariant
// comparison; elsewhere byte for byte.
bool SameText(std::string_view a, std::string_view b);

// True when two paths are spelt alike: on Windows without regard to letter
// case and with either separator. Neither is made a full path first.
bool SamePath(std::string_view a, std::string_view b);

#ifdef _WIN32
// A text that Windows writes into a buffer its caller gives, whatever its
// length: `fill(buffer, size)` writes into `size` characters and returns the
// length written, or, when the buffer is too small, a size that is not
// below `size` (the size it needs, or `size` itself where the call only
// says the text was cut); 0 when it fails, which gives the empty text.
template <typename Fill>
std::string FilledText(Fill fill) {
  std::string text(260, '\0');
  for (;;) {
    const auto n = static_cast<std::size_t>(fill(text.data(), static_cast<unsigned long>(text.size())));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n > text.size() ? n + 1 : text.size() * 2);
  }
}

// The path as Windows resolves it: full, with backslashes, without "." or
// ".." parts or doubled separators; a drive alone ("C:") names its root.
// Empty for an empty path.
std::string FullPath(const std::string& path);

// True when two paths name the same place: equal as full paths, trailing
// separators aside, apart from letter case. (Whether two names reach the
// same file through a link is a question for the open files.)
bool SamePlace(const std::string& a, const std::string& b);
#endif

bool FileExists(const std::string& path);  // a file, not a folder
bool FolderExists(const std::string& path);
// Creates one folder level; true when the folder exists afterwards.
bool CreateFolder(const std::string& path);
// Creates one folder level new, for the program's own use: on Windows only
// the system, administrators and its owner may enter it, and it inherits
// nothing from the folder it lies in. False when the name is taken (by
// anything: NameTaken tells) or the folder cannot be made.
bool CreateOwnFolder(const std::string& path);
// Removes an empty folder; the result tells whether it is gone.
bool RemoveFolder(const std::string& path);
// Deletes a file; the result tells whether it is gone.
bool RemoveFile(const std::string& path);
// Replaces `to` with `from` (both on one volume).
bool RenameFile(const std::string& from, const std::string& to);
// Size of a file in bytes, or -1 if it cannot be found.
std::int64_t FileSize(const std::string& path);
// The local time a file was last written, as a calendar time; false when it
// cannot be read.
bool ModificationTime(const std::string& path, std::tm& local);
// True when both names reach one file on the disk, however each is spelt.
bool SameFile(const std::string& a, const std::string& b);

// An entry of a folder as a listing shows it.
struct FolderEntry {
  std::string name;
  bool folder = false;
  bool link = false;    // a link or another reparse point (the name itself)
  bool system = false;  // a file with the system attribute (Windows)
};
// The entries of `folder`, "." and ".." aside, in the order the system lists
// them; empty when it cannot be listed.
std::vector<FolderEntry> ListFolder(const std::string& folder);
// Read-only attribute; on POSIX a file without any write permission bit.
bool SetReadOnly(const std::string& path, bool readOnly);
// True for a file that carries it.
bool IsReadOnly(const std::string& path);
// Gives `from` the name `to` (on one volume) only while nothing stands at
// `to`: never replaces, never follows a link there.
bool MoveToNewName(const std::string& from, const std::string& to);
// True when something (a file, a folder, a link, even a dangling one) stands
// at the name.
bool NameTaken(const std::string& path);
// True for a plain file: not a folder, not a link or reparse point, and not a
// name that shares its data with other names (a hard link).
bool IsPlainFile(const std::string& path);
#ifdef _WIN32
// True when a link or another reparse point stands at the name (the name
// itself, not what it leads to).
bool IsLink(const std::string& path);

// True when a path, or any folder on the way to it below `base`, is a link or
// reparse point (`base` itself included).
bool PassesThroughLink(const std::string& base, const std::string& relative);

// The name of `path` relative to `folder` ("manual\page.html") when the path
// lies inside the folder (at any depth), otherwise "". Letter case does not
// count.
std::string RelativeToFolder(const std::string& folder, const std::string& path);

// A full path: "C:\..." or a network path "\\server\...".
bool IsFullPath(const std::string& path);

// The names of the files a sweep of `folder` takes, in the order the system
// lists them: neither folders, links, reparse points, devices nor files with
// the system attribute (hidden and read-only files are taken). Empty when
// the folder is itself a link or cannot be listed.
std::vector<std::string> SweptFileNames(const std::string& folder);

// Why the system refuses a file or a folder, as a box tells the user.
enum class Refusal {
  kNone,      // no refusal
  kMissing,   // nothing stands at the name
  kInUse,     // another program holds the file
  kDenied,    // this account may not (access denied, a write-protected disk)
  kDiskFull,  // the disk has no room left
  kOther,     // any other refusal
};
// Deletes the file at `path` to the Recycle Bin, silently; true when it is
// gone from its folder.
bool DeleteToRecycleBin(const std::string& path);
// Why the file at `path` cannot be opened for reading.
Refusal WhyUnreadable(const std::string& path);
// Why no file can be made in `folder`: a file is made there new and at once
// deleted again.
Refusal WhyFolderRefusesFiles(const std::string& folder);
#endif

// Why a checked open or create (File::OpenChecked, File::CreateChecked)
// gave no file.
enum class OpenOutcome {
  kOpened,
  kMissing,   // nothing stands at the name (or its folder is missing)
  kTaken,     // a create found the name taken
  kNotPlain,  // a folder, a link or reparse point, a second name of a file, or a
              // name reached through a link: never opened for a change
  kInUse,     // the plain file is there, but another program holds it
  kFailed,    // any other refusal of the system
};

// How RemoveFileChecked ended.
enum class FileRemoval {
  kGone,       // deleted, or nothing stood at the name
  kAtRestart,  // in use: marked for removal at the next restart
  kInUse,      // in use, and not marked
  kLeft,       // not the plain file at that name (a link, a folder, a hard
               // link, a name reached through a link): left where it is
};

// Deletes the plain file `relative` below `base` through its checked handle
// (File::OpenChecked). A file in use is marked for removal at the next
// restart, the way Windows removes files in use, when `atRestartWhenInUse`
// says so, and only once its check has found it to be the plain file at that
// name.
//
// A file in use that is to go at the restart is first set aside under a name
// of its own in its folder (SetAsideForRestart), so that the restart takes
// that name only and never a file placed later at the old one. `marked`, when
// given, receives the name (relative to `base`) that was marked.
FileRemoval RemoveFileChecked(const std::string& base, const std::string& relative, bool atRestartWhenInUse,
                              std::string* marked = nullptr);

// The name a file is set aside under in its own folder: its name, ".~" and
// eight hexadecimal digits.
bool IsAsideName(std::string_view name);
#ifdef _WIN32
// A fresh aside name for `name`: different in every call of a run.
std::string FreshAsideName(std::string_view name);
#endif

#ifdef _WIN32
// Marks the file `relative` below `base` for removal at the next restart,
// once its check has found it to be the plain file at that name; the file is
// not touched now. The path marked is the one the system gives for the
// checked file, so a redirected system folder is marked as the folder the
// file really lies in. False when it is no such file or cannot be marked.
bool MarkForRemovalAtRestart(const std::string& base, const std::string& relative);

// Sets the plain file `relative` below `base` aside under a fresh aside name
// in its folder, through its checked handle, and marks that name for removal
// at the next restart. Where the system does not let the file be renamed (it
// is held without sharing), the file is marked at its own name. False when
// nothing was marked; `marked` receives the name marked.
bool SetAsideForRestart(const std::string& base, const std::string& relative, std::string* marked = nullptr);

// Marks an empty folder for removal at the next restart (the system removes
// it then only if it is still empty). Never a link or reparse point.
bool MarkFolderForRemovalAtRestart(const std::string& path);
#endif

// A file opened for reading or writing; closed when it goes out of scope.
// Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading. !IsOpen() on failure.
  static File OpenRead(const std::string& path);
  // Creates a file for writing, held without sharing, replacing (emptying)
  // a file of that name. Fails for a read-only file (on POSIX: a file without write
  // permission, even for a superuser, as on Windows), for a file another
  // program holds open (Windows) and when the folder is missing.
  static File CreateReplacing(const std::string& path);
  // Creates a new file for writing without following anything at its name;
  // no other program can write, rename or delete it while the object lives.
  // It can be read back, renamed and deleted through the object; the name is
  // checked as CreateChecked checks it, below the path's own folder.
  static File CreateNewForWriting(const std::string& path);

  // What a checked open is for.
  enum class Use {
    kInspect,  // attributes only; nothing is held against other programs
    kRead,     // reading; while open, other programs may read the file but
               // neither write, rename nor delete it
    kChange,   // reading, attributes, renaming and deleting; held as for kRead
  };
  // Opens the plain file `relative` (a name, or names joined by separators)
  // below the folder `base` without following a link at its name, and checks
  // it through the handle: the path the system gives for the handle is the
  // one it gives for `base` joined with `relative`, so that no link or
  // reparse point stands on the way below `base` or at the name; the file has
  // that one name (no hard link) and is neither a folder nor a reparse point.
  // Renames and deletes then go through the same handle, so no name can be
  // swapped between the check and the change. !IsOpen() otherwise; `outcome`
  // says why.
  static File OpenChecked(const std::string& base, const std::string& relative, Use use,
                          OpenOutcome* outcome = nullptr);
  // Creates `relative` below `base` new, never opening what stands at the
  // name, for reading, writing, renaming and deleting, held as for kRead, and
  // checks it as OpenChecked does. A taken name gives kTaken; a new file that
  // fails the check (a folder on the way is a link) is deleted again.
  static File CreateChecked(const std::string& base, const std::string& relative,
                            OpenOutcome* outcome = nullptr);

  bool IsOpen() const;
  // Reads up to `size` bytes; returns the number read, 0 at the end of the
  // file or on a read error (see Failed()).
  std::size_t Read(void* buffer, std::size_t size);
  // Reads exactly `size` bytes unless the file ends first; returns the count.
  std::size_t ReadFully(void* buffer, std::size_t size);
  // Writes all bytes; false on a write error.
  bool Write(const void* buffer, std::size_t size);
  // Whether the open file is still the plain file at `relative` below
  // `base`, as OpenChecked checks it.
  bool IsAt(const std::string& base, const std::string& relative) const;
  // Back to the start of the file, to read what was written.
  bool Rewind();
  // To `offset` bytes from the start, where the next read or write begins.
  // It may lie past the end: a read there finds nothing.
  bool Seek(std::uint64_t offset);
  // The size of the open file in bytes, or -1 when it cannot be learnt.
  std::int64_t Size() const;
  // Writes what the system still holds of the file through to the disk.
  bool Flush();
  // Gives the open file the name `name` in its own folder, through the
  // handle (a file made by CreateChecked or CreateNewForWriting, or opened
  // for kChange). `replace` lets it take the place of what stands at that
  // name; the name itself is replaced then, never what a link there leads to.
  bool Rename(const std::string& name, bool replace);
  // Deletes the open file through the handle, its read-only attribute
  // cleared first, and closes it. True when it is gone.
  bool Delete();
#ifdef _WIN32
  // Marks the file for removal at the next restart, by the path the system
  // gives for it.
  bool MarkForRemovalAtRestart() const;
#endif
  // Gives the file the modification time of `source`, through both handles;
  // called after the last write.
  bool TakeModificationTime(const File& source);
  // Closes the file; false if the last writes could not be completed.
  bool Close();
  bool Failed() const { return failed_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE; null when closed
#else
  int fd_ = -1;
  std::string path_;  // what Rename and Delete change, where they go by name
#endif
  bool failed_ = false;
};

// Copies the rest of `from` into `to` in 64 KiB chunks, calling `afterChunk`
// (when given) after each. False when a read or a write fails; from.Failed()
// tells which.
bool CopyContent(File& from, File& to, const std::function<void()>& afterChunk = {});

}  // namespace package
