// Finding an entry's data through the central directory, and damaging it so
// that exactly that entry fails to read. The archives are written here with
// minizip: stored, deflated, and deflated with the traditional password
// encryption that the install package uses.
#include "driver/zip_damage.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/disk.h"
#include "driver/paths.h"
#include "driver/wait.h"

namespace e2e {
namespace {

constexpr char kPassword[] = "test-password";

struct EntrySpec {
  std::string name;
  int method;  // 0 stored, Z_DEFLATED
  bool encrypted;
  std::vector<unsigned char> content;
};

// Bytes that deflate cannot shrink to nothing.
std::vector<unsigned char> Noise(size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 16);
  }
  return bytes;
}

std::vector<EntrySpec> Entries() {
  return {{"plain-stored.cry", 0, false, Noise(1000, 1)},
          {"secret-deflated.cry", Z_DEFLATED, true, Noise(5000, 2)},
          {"plain-deflated.cry", Z_DEFLATED, false, Noise(3000, 3)}};
}

std::string WriteArchive(const std::string& path) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  for (const EntrySpec& entry : Entries()) {
    zip_fileinfo info{};
    const uLong crc = crc32(0L, entry.content.data(), static_cast<uInt>(entry.content.size()));
    EXPECT_EQ(zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      entry.method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                      Z_DEFAULT_STRATEGY, entry.encrypted ? kPassword : nullptr, crc, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())),
              ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return path;
}

// The contents of the entries, in archive order; an entry that does not
// read back with a good check sum is left empty.
std::vector<std::optional<std::vector<unsigned char>>> ReadEntries(const std::string& path) {
  std::vector<std::optional<std::vector<unsigned char>>> contents;
  unzFile zip = unzOpen64(path.c_str());
  EXPECT_NE(zip, nullptr);
  int step = unzGoToFirstFile(zip);
  for (const EntrySpec& entry : Entries()) {
    EXPECT_EQ(step, UNZ_OK);
    bool ok = unzOpenCurrentFilePassword(zip, entry.encrypted ? kPassword : nullptr) == UNZ_OK;
    std::vector<unsigned char> content(entry.content.size() + 16);
    int read = ok ? unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size())) : -1;
    content.resize(read > 0 ? static_cast<size_t>(read) : 0);
    // A damaged stored entry shows only in the check sum, at close.
    ok = (unzCloseCurrentFile(zip) == UNZ_OK) && ok && read >= 0;
    contents.push_back(ok ? std::optional(content) : std::nullopt);
    step = unzGoToNextFile(zip);
  }
  unzClose(zip);
  return contents;
}

// True for each entry that reads back to its content with a good check sum.
std::vector<bool> ReadsBack(const std::string& path) {
  std::vector<bool> good;
  const auto contents = ReadEntries(path);
  for (size_t i = 0; i < contents.size(); ++i) good.push_back(contents[i] == Entries()[i].content);
  return good;
}

class ZipDamage : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder() + "vur2-e2e-zip-test\\";
    RemoveTree(folder_, TempFolder());
    MakeFolders(folder_);
    archive_ = WriteArchive(folder_ + "package.ilb");
  }
  void TearDown() override { RemoveTree(folder_, TempFolder()); }
  std::string folder_, archive_;
};

TEST_F(ZipDamage, ListsEveryEntryWhereItsDataLies) {
  const std::vector<unsigned char> bytes = ReadBytes(archive_);
  const std::vector<ZipEntrySpan> spans = ListZipEntries(bytes);
  const std::vector<EntrySpec> specs = Entries();
  ASSERT_EQ(spans.size(), specs.size());
  for (size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(spans[i].name, specs[i].name);
  // The stored, unencrypted entry holds its content as it is.
  ASSERT_EQ(spans[0].compressedSize, specs[0].content.size());
  EXPECT_TRUE(std::equal(specs[0].content.begin(), specs[0].content.end(),
                         bytes.begin() + static_cast<long>(spans[0].dataOffset)));
  // An encrypted entry carries its 12-byte encryption header in front.
  EXPECT_GT(spans[1].compressedSize, 12u);
  EXPECT_EQ(ReadsBack(archive_), (std::vector<bool>{true, true, true}));
}

TEST_F(ZipDamage, DamagesExactlyTheNamedEntry) {
  const std::vector<EntrySpec> specs = Entries();
  const std::vector<unsigned char> original = ReadBytes(archive_);
  for (size_t k = 0; k < specs.size(); ++k) {
    SCOPED_TRACE(specs[k].name);
    WriteBytes(archive_, original);
    DamageZipEntry(archive_, specs[k].name);
    const std::vector<unsigned char> damaged = ReadBytes(archive_);
    ASSERT_EQ(damaged.size(), original.size());
    size_t changed = 0;
    for (size_t i = 0; i < damaged.size(); ++i) changed += damaged[i] != original[i];
    EXPECT_EQ(changed, 1u);
    std::vector<bool> expected(specs.size(), true);
    expected[k] = false;
    EXPECT_EQ(ReadsBack(archive_), expected);
  }
}

TEST_F(ZipDamage, RepacksWithOneContentByteFlippedAndGoodCheckSums) {
  const std::vector<EntrySpec> specs = Entries();
  for (size_t k = 0; k < specs.size(); ++k) {
    SCOPED_TRACE(specs[k].name);
    WriteArchive(archive_);
    RepackWithDamagedContent(archive_, specs[k].name, kPassword);
    const auto contents = ReadEntries(archive_);
    ASSERT_EQ(contents.size(), specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
      ASSERT_TRUE(contents[i].has_value()) << "entry " << i << " no longer reads with a good check sum";
      std::vector<unsigned char> expected = specs[i].content;
      if (i == k) expected[expected.size() / 2] ^= 0xFF;
      EXPECT_EQ(*contents[i], expected) << "entry " << i;
    }
  }
  EXPECT_THROW(RepackWithDamagedContent(archive_, "missing.cry", kPassword), DriverError);
  EXPECT_THROW(RepackWithDamagedContent(archive_, specs[0].name, "wrong password"), DriverError);
}

TEST_F(ZipDamage, RefusesWhatIsNotThere) {
  EXPECT_THROW(DamageZipEntry(archive_, "missing.cry"), DriverError);
  std::vector<unsigned char> cut = ReadBytes(archive_);
  cut.resize(cut.size() / 2);
  EXPECT_THROW(ListZipEntries(cut), DriverError);
  EXPECT_THROW(ListZipEntries({'P', 'K'}), DriverError);
}

}  // namespace
}  // namespace e2e
