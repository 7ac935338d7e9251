#pragma once
// Payload items: the entries "<item>.cry" of the install package. Each holds
// an item record (item_record.h) enciphered under the item passphrase with
// the password-based DES-EDE2 / SHA-1 form with an authentication code.
//
// Installing an item (DecipherItemFile):
//   - the entry is deciphered into the temporary file and then deleted;
//   - the record's header names the target file; the content is copied to it;
//   - the temporary file is deleted and the target file's MD5 digest is
//     compared with the record's.
//
// Results: true when the file at the target path carries the record's
// digest. False for an item that cannot be installed as it stands: the
// entry does not decipher under the item passphrase (damaged, cut off, made
// under another passphrase), the record ends inside its header, the header
// names no valid file or carries no valid digest, or the digests differ. For
// every refused record no target file is written.
//
// File errors (an entry that cannot be read, a temporary file that cannot be
// written because the destination folder is missing, a target file that can
// be neither created nor found, a full disk) raise package::ItemFileError
// with a message naming the file. Nothing else is raised apart from
// std::bad_alloc.
//
// In every outcome the extracted entry and the temporary file are gone
// afterwards. A target file that exists and cannot be replaced (read-only or
// held open) is left as it is and digested as it stands.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "package/file_ops.h"
#include "package/item_record.h"
#include "package/parallel_decipher.h"

namespace package {

class ItemFileError : public PackageError {
 public:
  using PackageError::PackageError;
};

// The folders for LocationKind 1 (Windows folder) and 2 (system folder).
struct ItemFolders {
  std::string windowsFolder;
  std::string systemFolder;
};

#ifdef _WIN32
// The Windows folder and the system folder as the system reports them.
ItemFolders SystemItemFolders();
#endif

// The target file of a record: the Windows or system folder for
// LocationKind 1 and 2, the subfolder "manual" of the temporary file's folder
// for 3, the temporary file's folder for every other value.
std::string TargetPathOf(const ItemHeader& header, const std::string& tempFilePath,
                         const ItemFolders& folders);

// Long work on an item (deciphering, copying, digesting) calls the pulse its
// caller hands it between its chunks. The setup program's pulse lets pending
// window messages through, so that its window keeps answering while a large
// item unpacks.
using WorkPulse = std::function<void()>;

// MD5 of a file's bytes as 32 upper-case hexadecimal digits; reads the file
// in chunks. Throws ItemFileError when the file cannot be read.
std::string FileDigest(const std::string& path, const WorkPulse& pulse = {});
// The same of an open file, read from its start through its handle; `path`
// names it in the error.
std::string FileDigest(File& file, const std::string& path, const WorkPulse& pulse = {});

// Deciphers an entry into `plainPath` (created or replaced). True when the
// passphrase check and the authentication code pass; otherwise false, and
// `plainPath` holds the part that was deciphered. Throws ItemFileError on
// file errors.
bool DecipherEntry(const std::string& entryPath, const std::string& plainPath,
                   std::string_view itemPassphrase, const WorkPulse& pulse = {});

// Packaging side. Enciphers `header` followed by the bytes of `contentPath`
// (none when empty) into a new entry file. Throws ItemFileError on file
// errors; a half-written entry is removed.
void EncipherItemRecord(std::string_view header, const std::string& contentPath,
                        std::string_view itemPassphrase, const std::string& entryPath);

// Makes the entry of one source file: its bare name, its digest in upper
// case and its bytes. Throws PackageError for a name that no installed file
// can carry, ItemFileError on file errors.
void MakePayloadItem(const std::string& sourcePath, std::uint8_t locationKind,
                     std::string_view itemPassphrase, const std::string& entryPath);

// Called with the target path and the record's digest before anything is
// written there (and before the manual folder is made), once the content is
// known to carry that digest: an item whose content does not match never
// reaches its target. The install uses it to record the change in its log
// and to put an earlier file aside: with a check, the target name is free
// once it has answered kWrite, and the target file is then made new, never
// replacing anything (a name taken meanwhile refuses the item, and Finish
// leaves `targetPath` empty). kKeep leaves the file at the name as it is,
// as one that already holds the content: the item has passed. kRefuse
// refuses the item.
enum class TargetAnswer { kWrite, kKeep, kRefuse };
using TargetCheck = std::function<TargetAnswer(const std::string& targetPath, const std::string& digest)>;

// Installs one payload item in a single pass over its entry, as the entry's
// bytes arrive (from the archive as it is read, or from a file): they are
// deciphered on every core, the record's content goes into the temporary
// file while its MD5 digest is taken, and only once the passphrase check,
// the authentication code and the header have passed does the temporary
// file become the target file (beside it: renamed; in another folder: copied
// there). Nothing is written outside the temporary file's folder before
// that, and a refused item leaves no file. Results and errors as for
// DecipherItemFile; the temporary file is gone afterwards in every outcome.
class ItemInstall {
 public:
  // The temporary file is made new at once; a name that is taken refuses
  // the item (Finish returns false) and is left alone. `decipherThreads` as
  // for ParallelDecipher (0: one per processor).
  ItemInstall(std::string tempFilePath, std::string_view itemPassphrase, ItemFolders folders,
              TargetCheck beforeTarget = {}, WorkPulse pulse = {}, unsigned decipherThreads = 0);
  ~ItemInstall();
  ItemInstall(const ItemInstall&) = delete;
  ItemInstall& operator=(const ItemInstall&) = delete;

  // The next piece of the entry. Throws ItemFileError when the temporary
  // file cannot be written.
  void Put(const void* data, std::size_t size);
  // True once the entry is known to be refused (its passphrase check
  // failed): the rest need not be read.
  bool Refused() const { return refused_; }
  // The entry has ended: checks it, puts the target file in place and
  // compares digests. True when the file at the target path carries the
  // record's digest. `targetPath` as for DecipherItemFile. Call once.
  bool Finish(std::string* targetPath = nullptr);
  // The record's digest, once Finish has read the header.
  const std::string& Digest() const { return header_.digest; }
  // The target file that Finish wrote, still open for reading, renaming and
  // deleting, and held: no other program can write, rename or delete it
  // while it stays open (until this object goes, or for as long as the
  // caller keeps what it takes). Not open when Finish placed nothing.
  File& Placed() { return placed_; }
  File TakePlaced() { return std::move(placed_); }

 private:
  void TakePlain(const std::uint8_t* data, std::size_t size);
  void WriteContent(const char* data, std::size_t size);
  enum class Placement { kPlaced, kKept, kRefused };
  Placement PutInPlace(const std::string& path);
  Placement PutInFreePlace(const std::string& path);
  void CopyInto(File& target, const std::string& path);

  std::string tempFilePath_;
  ItemFolders folders_;
  TargetCheck beforeTarget_;
  WorkPulse pulse_;
  File temp_;
  bool tempPresent_ = false;  // the temporary file exists and is this call's
  File placed_;               // the target file, once written
  std::string head_;          // the record's first bytes, until its header is read
  bool headerRead_ = false;
  HeaderStatus headerStatus_ = HeaderStatus::kTruncated;
  ItemHeader header_;
  struct ContentDigest;  // MD5 of what was written
  std::unique_ptr<ContentDigest> digest_;
  std::uint64_t written_ = 0;  // bytes of content in the temporary file
  bool refused_ = false;
  std::unique_ptr<ParallelDecipher> decipher_;
};

// What an entry holds, for checking a package without installing it.
struct ItemCheck {
  bool deciphered = false;  // passphrase check and authentication code
  HeaderStatus headerStatus = HeaderStatus::kTruncated;
  ItemHeader header;
  std::uint64_t contentSize = 0;
  std::string contentDigest;  // upper case
  bool Passed() const {
    return deciphered && headerStatus == HeaderStatus::kOk && DigestsMatch(header.digest, contentDigest);
  }
};

// Deciphers an entry into `scratchPath`, reads its record and digests its
// content; `scratchPath` is removed afterwards. Throws ItemFileError on file
// errors.
ItemCheck CheckPayloadItem(const std::string& entryPath, std::string_view itemPassphrase,
                           const std::string& scratchPath);

}  // namespace package

// Installs one payload item under the given passphrase and folders; see the
// top of this file for results and errors. `targetPath`, when given,
// receives the path of the target file once this call has created it (it
// stays empty when nothing was written), also when the call then fails.
//
// The temporary file and a missing target are created new, never through a
// link or reparse point standing at their name: a temporary file name that
// is taken, or a target name that is a link, a reparse point, a folder or a
// hard link, refuses the item and leaves what stands there untouched.
bool DecipherItemFile(const std::string& entryPath, const std::string& tempFilePath,
                      std::string_view itemPassphrase, const package::ItemFolders& folders,
                      std::string* targetPath = nullptr, const package::TargetCheck& beforeTarget = {},
                      const package::WorkPulse& pulse = {});

// The setup program's forms under its own item passphrase are in
// program_texts.h (target vur2_texts).
