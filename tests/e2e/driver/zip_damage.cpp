/*
 * Parses and damages ZIP archives for tests. ListZipEntries walks the raw bytes through Reader,
 * which checks every read against the buffer's end, to find where each entry's compressed data
 * lies. DamageZipEntry uses those spans to flip one byte of the stored data and writes the file
 * back. RepackWithDamagedContent instead reads every entry through minizip, flips a byte of one
 * entry's uncompressed content and writes the whole archive again, so its check sums match the
 * damaged content.
 */
#include "driver/zip_damage.h"

#include <unzip.h>
#include <zip.h>

#include <memory>
#include <utility>

#include "driver/disk.h"
#include "driver/wait.h"

namespace e2e {

namespace {

constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kEndOfDirectorySize = 22, kDirectoryEntrySize = 46, kLocalHeaderSize = 30;

// Holds a reference to the bytes, so the vector must outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // Little-endian: the bytes 0x50 0x4B at `at` give 0x4B50.
  std::uint32_t U16(size_t at) const {
    Need(at, 2);
    return bytes_[at] | (std::uint32_t{bytes_[at + 1]} << 8);
  }
  std::uint32_t U32(size_t at) const { return U16(at) | (U16(at + 2) << 16); }
  std::string Text(size_t at, size_t length) const {
    Need(at, length);
    return std::string(bytes_.begin() + static_cast<long>(at),
                       bytes_.begin() + static_cast<long>(at + length));
  }
  // The check is written as length > size - at, so at + length cannot overflow. A zero-length read
  // at the very end passes.
  void Need(size_t at, size_t length) const {
    if (at > bytes_.size() || length > bytes_.size() - at) throw DriverError("the archive ends early");
  }
  size_t Size() const { return bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
};

}  // namespace

std::vector<ZipEntrySpan> ListZipEntries(const std::vector<unsigned char>& archive) {
  Reader zip(archive);
  if (zip.Size() < kEndOfDirectorySize) throw DriverError("not a ZIP archive: too short");
  // The end record is the last thing in the file, before a comment of at
  // most 65535 bytes.
  size_t end = zip.Size() - kEndOfDirectorySize;
  // The end record is searched backwards from the last possible position. For a 70000-byte file
  // the search starts at 69978 and stops at 4443; for a 100-byte file it runs from 78 down to 0.
  const size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (zip.U32(end) != kEndOfDirectorySignature) {
    if (end == lowest) throw DriverError("not a ZIP archive: no end of central directory");
    --end;
  }
  // The end record holds the total entry count at offset 10 and the directory's start at offset
  // 16. Their all-ones values are the ZIP64 markers.
  const std::uint32_t count = zip.U16(end + 10);
  std::uint32_t at = zip.U32(end + 16);
  if (count == 0xFFFF || at == 0xFFFFFFFF) throw DriverError("ZIP64 archives are not read here");

  std::vector<ZipEntrySpan> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (zip.U32(at) != kDirectoryEntrySignature) throw DriverError("broken central directory entry");
    ZipEntrySpan entry;
    entry.compressedSize = zip.U32(at + 20);
    const std::uint32_t nameLength = zip.U16(at + 28), extraLength = zip.U16(at + 30),
                        commentLength = zip.U16(at + 32);
    entry.localHeaderOffset = zip.U32(at + 42);
    entry.name = zip.Text(at + kDirectoryEntrySize, nameLength);
    // Entries whose size or offset field is all ones are rejected, as in the end record.
    if (entry.compressedSize == 0xFFFFFFFF || entry.localHeaderOffset == 0xFFFFFFFF)
      throw DriverError("ZIP64 entries are not read here");

    const size_t local = entry.localHeaderOffset;
    if (zip.U32(local) != kLocalHeaderSignature) throw DriverError("broken local header of " + entry.name);
    // The local header keeps its own name length at offset 26 and its extra length at 28. These
    // can differ from the directory's, so the data offset is computed from them.
    if (zip.Text(local + kLocalHeaderSize, zip.U16(local + 26)) != entry.name)
      throw DriverError("the local header of " + entry.name + " names another file");
    // For a local header at 0 with an 8-byte name and no extra field, the data starts at 30 + 8 =
    // 38.
    entry.dataOffset = local + kLocalHeaderSize + zip.U16(local + 26) + zip.U16(local + 28);
    // This guarantees the whole data lies inside the file, so DamageZipEntry's index is always in
    // range.
    zip.Need(static_cast<size_t>(entry.dataOffset), entry.compressedSize);
    entries.push_back(entry);
    // The next directory entry follows the fixed 46 bytes and the name, extra and comment fields.
    at += static_cast<std::uint32_t>(kDirectoryEntrySize) + nameLength + extraLength + commentLength;
  }
  return entries;
}

void DamageZipEntry(const std::string& archivePath, const std::string& entryName) {
  std::vector<unsigned char> archive = ReadBytes(archivePath);
  for (const ZipEntrySpan& entry : ListZipEntries(archive)) {
    if (entry.name != entryName) continue;
    if (entry.compressedSize == 0) throw DriverError(entryName + " has no data to damage");
    // For 10 bytes of data, the byte at dataOffset + 5 is flipped. Only the first entry with that
    // name is damaged.
    archive[static_cast<size_t>(entry.dataOffset + entry.compressedSize / 2)] ^= 0xFF;
    WriteBytes(archivePath, archive);
    return;
  }
  throw DriverError("the archive " + archivePath + " has no entry " + entryName);
}

namespace {

struct UnzipCloser {
  void operator()(void* file) const { unzClose(file); }
};
struct ZipCloser {
  void operator()(void* file) const { zipClose(file, nullptr); }
};

struct EntryContent {
  std::string name;
  bool encrypted = false;
  std::vector<unsigned char> content;
};

std::vector<EntryContent> ReadAllEntries(const std::string& archivePath, const std::string& password) {
  std::unique_ptr<void, UnzipCloser> zip(unzOpen64(archivePath.c_str()));
  if (!zip) throw DriverError("cannot open the archive " + archivePath);
  std::vector<EntryContent> entries;
  for (int step = unzGoToFirstFile(zip.get()); step == UNZ_OK; step = unzGoToNextFile(zip.get())) {
    unz_file_info64 info{};
    char name[512] = {};
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw DriverError("cannot read the directory of " + archivePath);
    std::vector<unsigned char> content(static_cast<size_t>(info.uncompressed_size));
    // Bit 0 of the general-purpose flag marks an encrypted entry. The password is given only for
    // those.
    const bool encrypted = (info.flag & 1) != 0;
    if (unzOpenCurrentFilePassword(zip.get(), encrypted ? password.c_str() : nullptr) != UNZ_OK)
      throw DriverError(std::string("cannot open the entry ") + name);
    // An empty entry is not read, and 0 then counts as a full read.
    const int read = content.empty() ? 0
                                     : unzReadCurrentFile(zip.get(), content.data(),
                                                          static_cast<unsigned>(content.size()));
    // With a wrong password a stored entry fails only here, at its check sum.
    const int closed = unzCloseCurrentFile(zip.get());
    if (read != static_cast<int>(content.size()) || closed != UNZ_OK)
      throw DriverError(std::string("the entry ") + name + " does not read back under the password");
    entries.push_back({name, encrypted, std::move(content)});
  }
  return entries;
}

}  // namespace

void RepackWithDamagedContent(const std::string& archivePath, const std::string& entryName,
                              const std::string& password) {
  auto entries = ReadAllEntries(archivePath, password);
  bool found = false;
  // There is no break here, so every entry with that name is damaged.
  for (EntryContent& entry : entries) {
    if (entry.name != entryName) continue;
    if (entry.content.empty()) throw DriverError(entryName + " has no content to damage");
    // For 10 bytes of content, index 5 is flipped.
    entry.content[entry.content.size() / 2] ^= 0xFF;
    found = true;
  }
  if (!found) throw DriverError("the archive " + archivePath + " has no entry " + entryName);

  // APPEND_STATUS_CREATE replaces the file. This is why all entries were read into memory first.
  std::unique_ptr<void, ZipCloser> zip(zipOpen64(archivePath.c_str(), APPEND_STATUS_CREATE));
  if (!zip) throw DriverError("cannot write the archive " + archivePath);
  for (const auto& [name, encrypted, content] : entries) {
    zip_fileinfo info{};
    // Traditional encryption needs the check sum before the data.
    const uLong crc = crc32(0L, content.data(), static_cast<uInt>(content.size()));
    // -MAX_WBITS asks for raw deflate data, without a zlib header, as ZIP stores it.
    if (zipOpenNewFileInZip3_64(zip.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                encrypted ? password.c_str() : nullptr, crc, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip.get(), content.data(), static_cast<unsigned>(content.size())) != ZIP_OK ||
        zipCloseFileInZip(zip.get()) != ZIP_OK)
      throw DriverError("cannot write the entry " + name + " into " + archivePath);
  }
  // The handle is released first so the closer does not close it a second time, and the result of
  // the final close can be checked.
  if (zipClose(zip.release(), nullptr) != ZIP_OK)
    throw DriverError("cannot finish the archive " + archivePath);
}

}  // namespace e2e
