// The packaging side of payload items: enciphering an item record into an
// entry. Kept apart from the installing side, so that the setup program,
// which only deciphers, carries none of the enciphering.
#include <cryptopp/default.h>
#include <cryptopp/filters.h>

#include <vector>

#include "package/hidden_text.h"
#include "package/payload_item.h"

namespace package {

namespace {

// Content is enciphered in pieces of 64 KiB, so a large file is never held whole in memory.
constexpr std::size_t kChunkSize = 64 * 1024;

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

// The end of a cipher pipeline that writes into a file.
class FileWriter : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  FileWriter(File& file, const std::string& path) : file_(file), path_(path) {}
  std::size_t Put2(const CryptoPP::byte* data, std::size_t size, int /*messageEnd*/,
                   bool /*blocking*/) override {
    // Returning 0 tells the pipeline that every byte was taken; a failed write throws instead,
    // unwinding through the encryptor into the caller's catch.
    if (size > 0 && !file_.Write(data, size)) throw ItemFileError("Cannot write the file " + path_);
    return 0;
  }

 private:
  File& file_;
  const std::string& path_;
};

}  // namespace

void EncipherItemRecord(std::string_view header, const std::string& contentPath,
                        std::string_view itemPassphrase, const std::string& entryPath) {
  File entry = File::CreateReplacing(entryPath);
  if (!entry.IsOpen()) throw ItemFileError("Cannot create the file " + entryPath);
  try {
    const FreshSalt freshSalt;
    // The encryptor owns the FileWriter attached to it, which refers to `entry` and `entryPath`
    // and so must not outlive this call.
    CryptoPP::LegacyEncryptorWithMAC encryptor(Bytes(itemPassphrase), itemPassphrase.size(),
                                               new FileWriter(entry, entryPath));
    encryptor.Put(Bytes(header), header.size());
    // An empty content path makes a record of the header alone.
    if (!contentPath.empty()) {
      File content = File::OpenRead(contentPath);
      if (!content.IsOpen()) throw ItemFileError("Cannot open the file " + contentPath);
      std::vector<char> chunk(kChunkSize);
      for (;;) {
        const std::size_t read = content.Read(chunk.data(), chunk.size());
        // A read of 0 ends the loop both at the end and on an error; Failed tells them apart
        // below.
        if (read == 0) break;
        encryptor.Put(reinterpret_cast<const CryptoPP::byte*>(chunk.data()), read);
      }
      if (content.Failed()) throw ItemFileError("Cannot read the file " + contentPath);
    }
    // Flushes the last block, padding and authentication code to the file; without it the entry is
    // incomplete.
    encryptor.MessageEnd();
    if (!entry.Close()) throw ItemFileError("Cannot write the file " + entryPath);
  } catch (...) {
    // Closed first so the file can be removed; no partly written entry is left behind.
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

}  // namespace package
