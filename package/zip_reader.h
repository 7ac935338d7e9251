#pragma once
// Reading the install package: a ZIP archive whose entries carry the format's
// traditional password encryption. Lists the central directory and writes
// single entries to files. Portable: the unzip engine on Windows and the
// packaging tools on either system use it.
//
// Paths and entry names are byte strings (the Windows ANSI code page on
// Windows). Every failure is a ZipError; nothing else is thrown except
// std::bad_alloc and what a progress callback throws itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package/file_ops.h"

namespace package {

// What went wrong, in the terms a caller acts on.
enum class ZipErrorKind {
  ArchiveMissing,    // the archive file does not exist or cannot be opened
  ArchiveDamaged,    // not a ZIP archive, or its central directory cannot be read
  EntryMissing,      // the archive has no entry of the name asked for
  UnsafeEntryName,   // the entry's file name cannot be written safely
  UnsupportedEntry,  // a compression method or an encryption this reader lacks
  WrongPassword,     // the password check of an encrypted entry fails
  EntryDamaged,      // the entry's data do not decompress or do not check out
  WriteFailed,       // the output file cannot be created, written or put in place
};

class ZipError : public PackageError {
 public:
  // `code` is the unzip library's result code, 0 when there is none.
  ZipError(ZipErrorKind kind, const std::string& message, int code = 0);
  ZipErrorKind kind() const { return kind_; }
  int code() const { return code_; }

 private:
  ZipErrorKind kind_;
  int code_;
};

// Called after every chunk written: the bytes written so far and the entry's
// size.
using ZipProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;

// Receives an entry's bytes in order as they are read, a chunk at a time.
// What it throws passes out of ReadEntry.
using ZipReceiver = std::function<void(const char* data, std::size_t size)>;

// What to do when the output file exists already.
enum class ExistingFile { Replace, Keep };

// The file name under which an entry is written: the last component of its
// stored name, folders ('/' or '\\') dropped. Throws ZipError
// (UnsafeEntryName) when that component is empty, "." or "..", ends in a dot
// or a space, holds a control character or one of : * ? " < > |, or names a
// device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension).
std::string EntryFileName(std::string_view entryName);

// An open archive with its central directory listed. Move-only; the archive
// file stays open (shared for reading) until the reader is destroyed.
class ZipReader {
 public:
  // The largest piece of an entry handed to a receiver or written at a time
  // (the archive itself is read in larger ones).
  static constexpr std::size_t kChunkSize = 64 * 1024;

  // Opens the archive and lists its central directory.
  explicit ZipReader(const std::string& archivePath);
  ~ZipReader();
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The stored names of all entries, in central-directory order.
  const std::vector<std::string>& EntryNames() const { return names_; }

  // True when an entry matches `entryName`. Names match when they are equal
  // apart from ASCII letter case, '/' and '\\' counting as the same.
  bool Contains(std::string_view entryName) const;

  // Writes the first entry matching `entryName` into `folder`, under
  // EntryFileName(entryName). The bytes go to a temporary file in the same
  // folder, which is put in place only when the entry has been read to its
  // end and its size and CRC check out; on any failure it is deleted and an
  // existing file of that name is left as it was. `password` is used for
  // encrypted entries only. Returns false, writing nothing, when the file
  // exists and `existing` is Keep.
  bool ExtractEntry(std::string_view entryName, const std::string& password, const std::string& folder,
                    ExistingFile existing, const ZipProgress& progress = {});

  // Reads the first entry matching `entryName` to its end and hands its bytes
  // to `receive`, writing no file. The bytes are handed over before the
  // entry's size and CRC are checked at its end: a caller keeps them only
  // when this returns. Throws ZipError like ExtractEntry (never WriteFailed).
  void ReadEntry(std::string_view entryName, const std::string& password, const ZipReceiver& receive);

  // The path ExtractEntry writes for `entryName`.
  static std::string OutputPath(const std::string& folder, std::string_view entryName);

 private:
  struct Closer {
    void operator()(void* archive) const noexcept;
  };
  struct Position {
    std::uint64_t directoryOffset;
    std::uint64_t entryNumber;
  };

  std::size_t Find(std::string_view entryName) const;  // index into names_, or npos
  std::size_t FindOrThrow(std::string_view entryName) const;
  // Checks the entry at `index` (method, encryption, password), calls
  // `opened` with its size and hands the bytes to `receive`, in pieces of at
  // most kChunkSize; checks size and CRC.
  void Read(std::size_t index, const std::string& password,
            const std::function<void(std::uint64_t size)>& opened, const ZipReceiver& receive);

  class Source;

  std::string path_;
  std::unique_ptr<Source> source_;         // the archive file, for minizip and for the entries' data
  std::unique_ptr<void, Closer> archive_;  // minizip's unzFile: the directory and local headers
  std::vector<std::string> names_;
  std::vector<Position> positions_;
};

}  // namespace package
