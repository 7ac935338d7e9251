#include "package/payload_item.h"

#include "package/hidden_text.h"
#include "package/parallel_decipher.h"
#include "package/thread_name.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace package {

namespace {

// Size of the pieces in which content is copied.
constexpr std::size_t kChunkSize = 64 * 1024;

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

std::string UpperHex(const CryptoPP::byte* digest, std::size_t size) {
  std::string hex;
  CryptoPP::StringSource(digest, size, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
  return hex;
}

void Beat(const WorkPulse& pulse) {
  if (pulse) pulse();
}

// Deletes the extracted entry of one item when the call ends, however it
// ends. (The temporary file is the item install's own, deleted through its
// handle.)
class ExtractedEntry {
 public:
  explicit ExtractedEntry(const std::string& path) : path_(path) {}
  ~ExtractedEntry() { RemoveFile(path_); }
  ExtractedEntry(const ExtractedEntry&) = delete;
  ExtractedEntry& operator=(const ExtractedEntry&) = delete;

 private:
  const std::string& path_;
};

// Copies the rest of `from` into `to`.
void CopyRest(File& from, const std::string& fromPath, File& to, const std::string& toPath,
              const WorkPulse& pulse) {
  if (!CopyContent(from, to, pulse))
    throw ItemFileError(from.Failed() ? "Cannot read the file " + fromPath
                                      : "Cannot write the file " + toPath);
}

// Closing a large file that was just written can keep the system busy for a
// tenth of a second (the file system places its blocks): a file of this size
// or more is closed on a thread of its own while the pulse goes on.
constexpr std::uint64_t kLargeFile = 16u << 20;

bool CloseWhilePulsing(File& file, const WorkPulse& pulse) {
  std::atomic<bool> done{false};
  bool closed = false;
  std::thread closer([&] {
    NameThisThread("vur2-close");
    closed = file.Close();
    done = true;
  });
  while (!done) {
    Beat(pulse);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  closer.join();
  return closed;
}

// MD5 of the rest of `file` as 32 upper-case hexadecimal digits; adds the
// number of bytes read to `size` when given.
std::string DigestOfRest(File& file, const std::string& path, const WorkPulse& pulse,
                         std::uint64_t* size = nullptr) {
  CryptoPP::Weak::MD5 md5;
  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const std::size_t read = file.Read(chunk.data(), chunk.size());
    if (read == 0) break;
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(chunk.data()), read);
    if (size) *size += read;
    Beat(pulse);
  }
  if (file.Failed()) throw ItemFileError("Cannot read the file " + path);
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.Final(digest);
  return UpperHex(digest, sizeof digest);
}

}  // namespace

#ifdef _WIN32
namespace {
std::string AskSystemFolder(UINT(WINAPI* ask)(LPSTR, UINT), const char* what) {
  const std::string folder =
      FilledText([ask](char* buffer, unsigned long size) { return ask(buffer, static_cast<UINT>(size)); });
  if (folder.empty()) throw ItemFileError(std::string("The system does not report the ") + what);
  return folder;
}
}  // namespace

ItemFolders SystemItemFolders() {
  return {AskSystemFolder(GetWindowsDirectoryA, "Windows folder"),
          AskSystemFolder(GetSystemDirectoryA, "system folder")};
}
#endif

std::string TargetPathOf(const ItemHeader& header, const std::string& tempFilePath,
                         const ItemFolders& folders) {
  const auto requireFolder = [](const std::string& folder, const char* what) -> const std::string& {
    if (folder.empty()) throw ItemFileError(std::string("The ") + what + " is not known");
    return folder;
  };
  switch (static_cast<LocationKind>(header.locationKind)) {
    case LocationKind::kWindowsFolder:
      return JoinPath(requireFolder(folders.windowsFolder, "Windows folder"), header.fileName);
    case LocationKind::kSystemFolder:
      return JoinPath(requireFolder(folders.systemFolder, "system folder"), header.fileName);
    case LocationKind::kManualFolder:
      return JoinPath(JoinPath(FolderOf(tempFilePath), kManualFolderName), header.fileName);
    default:
      return JoinPath(FolderOf(tempFilePath), header.fileName);
  }
}

std::string FileDigest(const std::string& path, const WorkPulse& pulse) {
  File file = File::OpenRead(path);
  if (!file.IsOpen()) throw ItemFileError("Cannot read the file " + path);
  return DigestOfRest(file, path, pulse);
}

std::string FileDigest(File& file, const std::string& path, const WorkPulse& pulse) {
  if (!file.Rewind()) throw ItemFileError("Cannot read the file " + path);
  return DigestOfRest(file, path, pulse);
}

bool DecipherEntry(const std::string& entryPath, const std::string& plainPath,
                   std::string_view itemPassphrase, const WorkPulse& pulse) {
  File entry = File::OpenRead(entryPath);
  if (!entry.IsOpen()) throw ItemFileError("Cannot open the file " + entryPath);
  File plain = File::CreateReplacing(plainPath);
  if (!plain.IsOpen()) throw ItemFileError("Cannot create the file " + plainPath);
  // The entry is read in small pieces: memory does not grow with its size.
  // Worker threads decipher it on every core; the plain text is written
  // here, in order. A failed key check ends the reading at once.
  ParallelDecipher decipher(itemPassphrase, [&](const std::uint8_t* data, std::size_t size) {
    if (!plain.Write(data, size)) throw ItemFileError("Cannot write the file " + plainPath);
  });
  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const std::size_t read = entry.Read(chunk.data(), chunk.size());
    if (read == 0 || !decipher.Put(chunk.data(), read)) break;
    Beat(pulse);
  }
  if (entry.Failed()) throw ItemFileError("Cannot read the file " + entryPath);
  const bool deciphered = decipher.Finish() == DecipherOutcome::kDeciphered;
  if (!plain.Close()) throw ItemFileError("Cannot write the file " + plainPath);
  return deciphered;
}

ItemCheck CheckPayloadItem(const std::string& entryPath, std::string_view itemPassphrase,
                           const std::string& scratchPath) {
  struct ScratchFile {
    const std::string& path;
    ~ScratchFile() { RemoveFile(path); }
  } scratch{scratchPath};

  ItemCheck check;
  check.deciphered = DecipherEntry(entryPath, scratchPath, itemPassphrase);
  if (!check.deciphered) return check;

  File record = File::OpenRead(scratchPath);
  if (!record.IsOpen()) throw ItemFileError("Cannot open the file " + scratchPath);
  check.headerStatus = ReadItemHeader(record, check.header);
  if (check.headerStatus != HeaderStatus::kOk) return check;

  check.contentDigest = DigestOfRest(record, scratchPath, {}, &check.contentSize);
  return check;
}

// --- ItemInstall --------------------------------------------------------------

struct ItemInstall::ContentDigest {
  CryptoPP::Weak::MD5 md5;
};

ItemInstall::ItemInstall(std::string tempFilePath, std::string_view itemPassphrase, ItemFolders folders,
                         TargetCheck beforeTarget, WorkPulse pulse, unsigned decipherThreads)
    : tempFilePath_(std::move(tempFilePath)),
      folders_(std::move(folders)),
      beforeTarget_(std::move(beforeTarget)),
      pulse_(std::move(pulse)),
      digest_(std::make_unique<ContentDigest>()) {
  // Made new, never through what stands at the name: a name that is taken
  // refuses the item and is left alone.
  temp_ = File::CreateNewForWriting(tempFilePath_);
  if (temp_.IsOpen()) {
    tempPresent_ = true;
  } else if (NameTaken(tempFilePath_)) {
    refused_ = true;
  } else {
    throw ItemFileError("Cannot create the file " + tempFilePath_);
  }
  decipher_ = std::make_unique<ParallelDecipher>(
      itemPassphrase, [this](const std::uint8_t* data, std::size_t size) { TakePlain(data, size); },
      decipherThreads);
}

ItemInstall::~ItemInstall() {
  // The workers stop before the file they feed is closed.
  decipher_.reset();
  // Deleted through its own handle: whatever else may stand at its name by
  // now is never touched.
  if (tempPresent_) temp_.Delete();
  temp_.Close();
  if (placed_.IsOpen()) {
    if (written_ >= kLargeFile)
      CloseWhilePulsing(placed_, pulse_);
    else
      placed_.Close();
  }
}

void ItemInstall::Put(const void* data, std::size_t size) {
  if (!refused_ && !decipher_->Put(data, size)) refused_ = true;
}

// The plain text as it is deciphered: the header is gathered first, then the
// content goes into the temporary file. Nothing of it counts before the
// authentication code has been checked at the end.
void ItemInstall::TakePlain(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (!headerRead_) {
    const std::size_t take = std::min(size, kLongestItemHeader - head_.size());
    head_.append(bytes, take);
    bytes += take;
    size -= take;
    std::size_t headerSize = 0;
    headerStatus_ = ParseItemHeader(head_, header_, headerSize);
    // A header can be cut short only by the end of the record.
    if (headerStatus_ == HeaderStatus::kTruncated && head_.size() < kLongestItemHeader) return;
    headerRead_ = true;
    if (headerStatus_ != HeaderStatus::kOk) return;
    WriteContent(head_.data() + headerSize, head_.size() - headerSize);
  }
  if (headerStatus_ == HeaderStatus::kOk) WriteContent(bytes, size);
}

void ItemInstall::WriteContent(const char* data, std::size_t size) {
  if (size == 0) return;
  if (!temp_.Write(data, size)) throw ItemFileError("Cannot write the file " + tempFilePath_);
  digest_->md5.Update(reinterpret_cast<const CryptoPP::byte*>(data), size);
  written_ += size;
}

// The finished temporary file becomes the target file, through the
// temporary file's own handle: beside it, the file is renamed; into another
// folder it is copied, so that it takes that folder's permissions as a file
// made there does. With a target check the name is free (the check has made
// it so): the target is made new, and a name taken meanwhile refuses the
// item. Without one, an existing target must be a plain file of its own
// (never a link, a reparse point, a folder or a hard link) and is replaced as
// creating the target would replace it: never a read-only file or one that
// another program holds open. Returns kPlaced, kKept (an existing file that
// cannot be replaced) or kRefused.
ItemInstall::Placement ItemInstall::PutInPlace(const std::string& path) {
  if (beforeTarget_) return PutInFreePlace(path);
  const bool taken = NameTaken(path);
  if (taken && !IsPlainFile(path)) return Placement::kRefused;
  bool placed = false;
  if (SamePath(FolderOf(path), FolderOf(tempFilePath_))) {
    placed =
        taken ? !IsReadOnly(path) && temp_.Rename(NameOf(path), true) : temp_.Rename(NameOf(path), false);
    if (placed) {
      tempPresent_ = false;
      placed_ = std::move(temp_);
    }
  } else {
    File target = taken ? File::CreateReplacing(path) : File::CreateNewForWriting(path);
    if (target.IsOpen()) {
      CopyInto(target, path);
      placed_ = std::move(target);
      placed = true;
    }
  }
  if (placed) return Placement::kPlaced;
  // Something appeared at a free name meanwhile: it is not this run's.
  if (!taken && NameTaken(path)) return Placement::kRefused;
  if (!FileExists(path)) throw ItemFileError("Cannot create the file " + path);
  return Placement::kKept;
}

ItemInstall::Placement ItemInstall::PutInFreePlace(const std::string& path) {
  if (SamePath(FolderOf(path), FolderOf(tempFilePath_))) {
    if (!temp_.Rename(NameOf(path), false)) {
      if (NameTaken(path)) return Placement::kRefused;
      throw ItemFileError("Cannot create the file " + path);
    }
    tempPresent_ = false;
    placed_ = std::move(temp_);
    return Placement::kPlaced;
  }
  OpenOutcome outcome = OpenOutcome::kFailed;
  File target = File::CreateChecked(FolderOf(path), NameOf(path), &outcome);
  if (!target.IsOpen()) {
    if (outcome == OpenOutcome::kTaken || outcome == OpenOutcome::kNotPlain) return Placement::kRefused;
    throw ItemFileError("Cannot create the file " + path);
  }
  CopyInto(target, path);
  placed_ = std::move(target);
  return Placement::kPlaced;
}

void ItemInstall::CopyInto(File& target, const std::string& path) {
  if (!temp_.Rewind()) throw ItemFileError("Cannot read the file " + tempFilePath_);
  try {
    CopyRest(temp_, tempFilePath_, target, path, pulse_);
  } catch (...) {
    // The new file is this call's own; a part of it is no file of the item.
    target.Delete();
    throw;
  }
}

bool ItemInstall::Finish(std::string* targetPath) {
  if (targetPath) targetPath->clear();
  if (!tempPresent_) return false;
  const bool deciphered = decipher_->Finish() == DecipherOutcome::kDeciphered;
  decipher_.reset();
  if (!deciphered) return false;
  if (!headerRead_) {
    // A record shorter than the longest header: read it now.
    headerRead_ = true;
    std::size_t headerSize = 0;
    headerStatus_ = ParseItemHeader(head_, header_, headerSize);
    if (headerStatus_ == HeaderStatus::kOk)
      WriteContent(head_.data() + headerSize, head_.size() - headerSize);
  }
  if (headerStatus_ != HeaderStatus::kOk) return false;
  Beat(pulse_);

  const std::string path = TargetPathOf(header_, tempFilePath_, folders_);
  // A record named like the temporary file would overwrite its own source.
  if (SamePath(path, tempFilePath_)) return false;
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  digest_->md5.Final(digest);
  const std::string contentDigest = UpperHex(digest, sizeof digest);
  if (beforeTarget_) {
    // Only content that carries its record's digest goes to its target.
    if (!DigestsMatch(header_.digest, contentDigest)) return false;
    switch (beforeTarget_(path, header_.digest)) {
      case TargetAnswer::kWrite:
        break;
      case TargetAnswer::kKeep:
        return true;
      case TargetAnswer::kRefuse:
        return false;
    }
  }
  if (header_.locationKind == static_cast<std::uint8_t>(LocationKind::kManualFolder)) {
    CreateFolder(FolderOf(path));
  }

  switch (PutInPlace(path)) {
    case Placement::kPlaced:
      if (targetPath) *targetPath = path;
      Beat(pulse_);
      return DigestsMatch(header_.digest, contentDigest);
    case Placement::kKept:
      // It stays as it is and is digested like a new one.
      return DigestsMatch(header_.digest, FileDigest(path, pulse_));
    case Placement::kRefused:
      break;
  }
  return false;
}

}  // namespace package

bool DecipherItemFile(const std::string& entryPath, const std::string& tempFilePath,
                      std::string_view itemPassphrase, const package::ItemFolders& folders,
                      std::string* targetPath, const package::TargetCheck& beforeTarget,
                      const package::WorkPulse& pulse) {
  using namespace package;
  if (targetPath) targetPath->clear();
  // The entry is held by the caller; deleted whatever the outcome. The
  // temporary file is the item install's own.
  ExtractedEntry extracted(entryPath);
  ItemInstall install(tempFilePath, itemPassphrase, folders, beforeTarget, pulse);
  {
    File entry = File::OpenRead(entryPath);
    if (!entry.IsOpen()) throw ItemFileError("Cannot open the file " + entryPath);
    std::vector<char> chunk(kChunkSize);
    while (!install.Refused()) {
      const std::size_t read = entry.Read(chunk.data(), chunk.size());
      if (read == 0) break;
      install.Put(chunk.data(), read);
      Beat(pulse);
    }
    if (entry.Failed()) throw ItemFileError("Cannot read the file " + entryPath);
  }
  // Deleting a large file keeps the system busy for a while.
  RemoveFile(entryPath);
  Beat(pulse);
  return install.Finish(targetPath);
}
