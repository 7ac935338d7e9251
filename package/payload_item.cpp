#include "payload_item.h"

#include "hidden_text.h"
#include "parallel_decipher.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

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

WorkPulse& CurrentPulse() {
  static WorkPulse pulse;
  return pulse;
}

void Pulse() {
  if (const WorkPulse& pulse = CurrentPulse()) pulse();
}

// Deletes the working files of one item when the call ends, however it ends.
class WorkingFiles {
 public:
  WorkingFiles(const std::string& entryPath, const std::string& tempFilePath)
      : entryPath_(entryPath), tempFilePath_(tempFilePath) {}
  ~WorkingFiles() {
    RemoveFile(entryPath_);
    RemoveFile(tempFilePath_);
  }
  WorkingFiles(const WorkingFiles&) = delete;
  WorkingFiles& operator=(const WorkingFiles&) = delete;

 private:
  const std::string& entryPath_;
  const std::string& tempFilePath_;
};

// Copies the rest of `from` into `to` in chunks.
void CopyRest(File& from, const std::string& fromPath, File& to, const std::string& toPath) {
  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const std::size_t read = from.Read(chunk.data(), chunk.size());
    if (read == 0) break;
    if (!to.Write(chunk.data(), read)) throw ItemFileError("Cannot write the file " + toPath);
    Pulse();
  }
  if (from.Failed()) throw ItemFileError("Cannot read the file " + fromPath);
}

// MD5 of the rest of `file` as 32 upper-case hexadecimal digits; adds the
// number of bytes read to `size` when given.
std::string DigestOfRest(File& file, const std::string& path, std::uint64_t* size = nullptr) {
  CryptoPP::Weak::MD5 md5;
  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const std::size_t read = file.Read(chunk.data(), chunk.size());
    if (read == 0) break;
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(chunk.data()), read);
    if (size) *size += read;
    Pulse();
  }
  if (file.Failed()) throw ItemFileError("Cannot read the file " + path);
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.Final(digest);
  return UpperHex(digest, sizeof digest);
}

// The end of a cipher pipeline that writes into a file.
class FileWriter : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  FileWriter(File& file, const std::string& path) : file_(file), path_(path) {}
  std::size_t Put2(const CryptoPP::byte* data, std::size_t size, int /*messageEnd*/,
                   bool /*blocking*/) override {
    if (size > 0 && !file_.Write(data, size)) throw ItemFileError("Cannot write the file " + path_);
    return 0;
  }

 private:
  File& file_;
  const std::string& path_;
};

}  // namespace

#ifdef _WIN32
namespace {
std::string AskSystemFolder(UINT(WINAPI* ask)(LPSTR, UINT), const char* what) {
  std::string folder(MAX_PATH, '\0');
  UINT length = ask(folder.data(), static_cast<UINT>(folder.size()));
  if (length > folder.size()) {
    folder.resize(length);
    length = ask(folder.data(), length);
  }
  if (length == 0 || length > folder.size()) {
    throw ItemFileError(std::string("The system does not report the ") + what);
  }
  folder.resize(length);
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

void SetWorkPulse(WorkPulse pulse) { CurrentPulse() = std::move(pulse); }

std::string FileDigest(const std::string& path) {
  File file = File::OpenRead(path);
  if (!file.IsOpen()) throw ItemFileError("Cannot read the file " + path);
  return DigestOfRest(file, path);
}

bool DecipherEntry(const std::string& entryPath, const std::string& plainPath,
                   std::string_view itemPassphrase) {
  File entry = File::OpenRead(entryPath);
  if (!entry.IsOpen()) throw ItemFileError("Cannot open the file " + entryPath);
  File plain = File::CreateExclusive(plainPath);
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
    Pulse();
  }
  if (entry.Failed()) throw ItemFileError("Cannot read the file " + entryPath);
  const bool deciphered = decipher.Finish() == DecipherOutcome::kDeciphered;
  if (!plain.Close()) throw ItemFileError("Cannot write the file " + plainPath);
  return deciphered;
}

void EncipherItemRecord(std::string_view header, const std::string& contentPath,
                        std::string_view itemPassphrase, const std::string& entryPath) {
  File entry = File::CreateExclusive(entryPath);
  if (!entry.IsOpen()) throw ItemFileError("Cannot create the file " + entryPath);
  try {
    const FreshSalt freshSalt;
    CryptoPP::LegacyEncryptorWithMAC encryptor(Bytes(itemPassphrase), itemPassphrase.size(),
                                               new FileWriter(entry, entryPath));
    encryptor.Put(Bytes(header), header.size());
    if (!contentPath.empty()) {
      File content = File::OpenRead(contentPath);
      if (!content.IsOpen()) throw ItemFileError("Cannot open the file " + contentPath);
      std::vector<char> chunk(kChunkSize);
      for (;;) {
        const std::size_t read = content.Read(chunk.data(), chunk.size());
        if (read == 0) break;
        encryptor.Put(reinterpret_cast<const CryptoPP::byte*>(chunk.data()), read);
      }
      if (content.Failed()) throw ItemFileError("Cannot read the file " + contentPath);
    }
    encryptor.MessageEnd();
    if (!entry.Close()) throw ItemFileError("Cannot write the file " + entryPath);
  } catch (...) {
    entry.Close();
    RemoveFile(entryPath);
    throw;
  }
}

void MakePayloadItem(const std::string& sourcePath, std::uint8_t locationKind,
                     std::string_view itemPassphrase, const std::string& entryPath) {
  const std::string header = EncodeItemHeader(locationKind, NameOf(sourcePath), FileDigest(sourcePath));
  EncipherItemRecord(header, sourcePath, itemPassphrase, entryPath);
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

  check.contentDigest = DigestOfRest(record, scratchPath, &check.contentSize);
  return check;
}

}  // namespace package

bool DecipherItemFile(const std::string& entryPath, const std::string& tempFilePath,
                      std::string_view itemPassphrase, const package::ItemFolders& folders,
                      std::string* targetPath) {
  using namespace package;
  if (targetPath) targetPath->clear();
  const WorkingFiles workingFiles(entryPath, tempFilePath);

  // Decipher the entry into the temporary file, then delete the entry.
  const bool deciphered = DecipherEntry(entryPath, tempFilePath, itemPassphrase);
  // Deleting a large file keeps the system busy for a while.
  RemoveFile(entryPath);
  Pulse();
  if (!deciphered) return false;

  // Read the record's header; a record that names no valid file or digest
  // writes nothing.
  File record = File::OpenRead(tempFilePath);
  if (!record.IsOpen()) throw ItemFileError("Cannot open the file " + tempFilePath);
  ItemHeader header;
  if (ReadItemHeader(record, header) != HeaderStatus::kOk) return false;

  const std::string path = TargetPathOf(header, tempFilePath, folders);
  // A record named like the temporary file would overwrite its own source.
  if (SamePath(path, tempFilePath)) return false;
  if (header.locationKind == static_cast<std::uint8_t>(LocationKind::kManualFolder)) {
    CreateFolder(FolderOf(path));
  }

  // Create the target file, replacing one of that name. A file that cannot
  // be replaced (read-only, held open) stays as it is and is digested below
  // like a new one.
  File target = File::CreateExclusive(path);
  if (target.IsOpen()) {
    if (targetPath) *targetPath = path;
    CopyRest(record, tempFilePath, target, path);
    if (!target.Close()) throw ItemFileError("Cannot write the file " + path);
    Pulse();
  } else if (!FileExists(path)) {
    throw ItemFileError("Cannot create the file " + path);
  }
  record.Close();
  RemoveFile(tempFilePath);
  Pulse();

  return DigestsMatch(header.digest, FileDigest(path));
}
