/*
 * Tests ZipWriter by writing a three-entry archive from scratch files and reading it back in two
 * ways: by parsing its central directory bytes directly, and through ZipReader. The parser starts
 * at the end record, which it takes to lie in the last 22 bytes, and walks each directory record
 * to collect name, flags, method, CRC and sizes. This lets the tests check order, the encryption
 * bit, deflate and the CRC against FileCrc32 without relying on the reader. Other tests cover an
 * empty password, file errors, a writer destroyed without Close, and the shared PackageError base.
 */
#include "package/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "package/item_record.h"
#include "package/zip_reader.h"
#include "support/test_folders.h"

namespace {

using test_support::ReadBytes;
using test_support::WriteBytes;

constexpr char kPassword[] = "zip-pass-8Qz";

// One record of an archive's central directory.
struct DirectoryRecord {
  // Fields as stored in the directory record; crc and size describe the plain source, and
  // compressedSize the stored bytes.
  std::string name;
  unsigned flags;
  unsigned method;
  std::uint32_t crc;
  std::uint32_t compressedSize;
  std::uint32_t size;
};

// Little-endian: bytes 0x34 0x12 give 0x1234.
unsigned Read16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  // The high half is cast to 32 bits before the shift so that the result is formed in
  // std::uint32_t.
  return Read16(bytes, at) | static_cast<std::uint32_t>(Read16(bytes, at + 2)) << 16;
}

// Reads the central directory through the end record (an archive without
// a comment).
std::vector<DirectoryRecord> CentralDirectory(const std::string& archive) {
  const std::string bytes = ReadBytes(archive);
  // With no archive comment, the end record is exactly the last 22 bytes.
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(bytes.substr(end, 4), "PK\x05\x06");
  // Offset 10 of the end record holds the total entry count, and offset 16 holds where the central
  // directory starts.
  const unsigned count = Read16(bytes, end + 10);
  std::size_t at = Read32(bytes, end + 16);
  std::vector<DirectoryRecord> records;
  for (unsigned i = 0; i < count; ++i) {
    EXPECT_EQ(bytes.substr(at, 4), "PK\x01\x02");
    const unsigned nameLength = Read16(bytes, at + 28);
    // A directory record has a 46-byte fixed part followed by the name; flags sit at 8, method at
    // 10, CRC at 16, compressed size at 20 and plain size at 24.
    records.push_back({bytes.substr(at + 46, nameLength), Read16(bytes, at + 8), Read16(bytes, at + 10),
                       Read32(bytes, at + 16), Read32(bytes, at + 20), Read32(bytes, at + 24)});
    // Skips the name, the extra field (its length at offset 30) and the comment (its length at
    // offset 32) to reach the next record.
    at += 46 + nameLength + Read16(bytes, at + 30) + Read16(bytes, at + 32);
  }
  return records;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty file, 300 KiB of incompressible bytes, and 4000 repetitive lines give the three
    // extremes for deflate.
    WriteBytes(scratch_ / "empty.txt", "");
    WriteBytes(scratch_ / "random.bin", test_support::RandomBytes(300 * 1024, 9));
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "Cantavia Player II PRO, line " + std::to_string(i) + "\r\n";
    WriteBytes(scratch_ / "text.txt", text);
  }

  // The order of the AddFile calls sets the directory order that the tests check, and Close
  // finishes the archive.
  void WriteArchive(const std::string& password) {
    package::ZipWriter zip(archive_);
    zip.AddFile("empty.cry", scratch_ / "empty.txt", password);
    zip.AddFile("random.cry", scratch_ / "random.bin", password);
    zip.AddFile("text.cry", scratch_ / "text.txt", password);
    zip.Close();
  }

  test_support::ScratchFolder scratch_;
  std::string archive_ = scratch_ / "cvpinst.ilb";
};

TEST_F(ZipWriterTest, EntriesAreEncipheredDeflatedAndInOrder) {
  WriteArchive(kPassword);
  const std::vector<DirectoryRecord> records = CentralDirectory(archive_);
  ASSERT_EQ(records.size(), 3u);
  const char* const names[] = {"empty.cry", "random.cry", "text.cry"};
  const char* const sources[] = {"empty.txt", "random.bin", "text.txt"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(records[i].name, names[i]);
    // Bit 0 of the general-purpose flags marks an encrypted entry.
    EXPECT_EQ(records[i].flags & 1u, 1u) << "traditional encryption";
    EXPECT_EQ(records[i].method, 8u) << "deflated";
    // Size and CRC describe the plain source, not the enciphered or compressed bytes.
    EXPECT_EQ(records[i].size, ReadBytes(scratch_ / sources[i]).size());
    EXPECT_EQ(records[i].crc, package::FileCrc32(scratch_ / sources[i]));
  }
  // 12 bytes of encryption header on top of the compressed text.
  EXPECT_LT(records[2].compressedSize, records[2].size / 4);
}

TEST_F(ZipWriterTest, EntriesReadBackUnderTheirPasswordOnly) {
  WriteArchive(kPassword);
  const std::string out = scratch_ / "out";
  ASSERT_TRUE(package::CreateFolder(out));
  package::ZipReader reader(archive_);
  EXPECT_EQ(reader.EntryNames(), (std::vector<std::string>{"empty.cry", "random.cry", "text.cry"}));
  const std::pair<const char*, const char*> entries[] = {
      {"empty.cry", "empty.txt"}, {"random.cry", "random.bin"}, {"text.cry", "text.txt"}};
  for (const auto& [entry, source] : entries) {
    SCOPED_TRACE(entry);
    // ExtractEntry writes the entry under its own name into out.
    EXPECT_TRUE(reader.ExtractEntry(entry, kPassword, out, package::ExistingFile::Replace));
    EXPECT_EQ(ReadBytes(package::JoinPath(out, entry)), ReadBytes(scratch_ / source));
  }
  const std::string other = scratch_ / "other";
  ASSERT_TRUE(package::CreateFolder(other));
  // A separate folder is used so the check below sees that a failed extraction leaves no partial
  // file.
  EXPECT_THROW(reader.ExtractEntry("random.cry", "wrong password", other, package::ExistingFile::Replace),
               package::ZipError);
  EXPECT_FALSE(package::FileExists(package::JoinPath(other, "random.cry")));
}

TEST_F(ZipWriterTest, WithoutPasswordEntriesArePlain) {
  WriteArchive("");
  for (const DirectoryRecord& record : CentralDirectory(archive_)) {
    SCOPED_TRACE(record.name);
    // An empty password leaves the encryption bit clear on every entry.
    EXPECT_EQ(record.flags & 1u, 0u);
  }
}

#ifndef _WIN32
// Info-ZIP, the reference reader, tests every entry.
TEST_F(ZipWriterTest, InfoZipTestsTheArchive) {
  WriteArchive(kPassword);
  // -t tests the archive, -q keeps it quiet and -P gives the password; the path is single-quoted
  // for the shell, and exit status 0 means every entry passed.
  const std::string test = "unzip -tqP " + std::string(kPassword) + " '" + archive_ + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(test.c_str()), 0);
  const std::string wrong = "unzip -tqP wrong '" + archive_ + "' >/dev/null 2>&1";
  EXPECT_NE(std::system(wrong.c_str()), 0);
}
#endif

TEST_F(ZipWriterTest, FileErrorsAreReported) {
  EXPECT_THROW(package::ZipWriter(scratch_ / "missing/cvpinst.ilb"), package::ZipWriteError);
  package::ZipWriter zip(archive_);
  // A missing source throws but leaves the writer usable, so the next AddFile and Close still
  // succeed.
  EXPECT_THROW(zip.AddFile("gone.cry", scratch_ / "gone.bin", kPassword), package::ZipWriteError);
  EXPECT_THROW(package::FileCrc32(scratch_ / "gone.bin"), package::ZipWriteError);
  zip.AddFile("text.cry", scratch_ / "text.txt", kPassword);
  zip.Close();
  // The failed AddFile leaves no directory record behind.
  EXPECT_EQ(CentralDirectory(archive_).size(), 1u);
}

// An archive that Close() did not finish (its writer left by an exception) is
// still closed, and so readable, once the writer is gone.
TEST_F(ZipWriterTest, AWriterLeftWithoutCloseClosesItsArchive) {
  // The writer lives only inside the try, so its destructor has run before the reader opens the
  // archive.
  try {
    package::ZipWriter zip(archive_);
    zip.AddFile("text.cry", scratch_ / "text.txt", kPassword);
    zip.AddFile("gone.cry", scratch_ / "gone.bin", kPassword);
    // Reached only if the missing source file did not throw.
    FAIL() << "a missing source file was not reported";
  } catch (const package::ZipWriteError&) {
  }
  package::ZipReader reader(archive_);
  EXPECT_EQ(reader.EntryNames(), std::vector<std::string>{"text.cry"});
}

// The errors of the package code share one base, PackageError: one catch
// serves a caller that shows the error and runs its failure ending, whichever
// part failed.
TEST_F(ZipWriterTest, EveryFailureOfThePackageCodeIsAPackageError) {
  // Checked at compile time, before any of the runtime cases below.
  static_assert(std::is_base_of_v<package::PackageError, package::ZipError>);
  static_assert(std::is_base_of_v<package::PackageError, package::ZipWriteError>);
  WriteArchive(kPassword);
  const std::string out = scratch_ / "out";
  ASSERT_TRUE(package::CreateFolder(out));
  // A well-formed digest of 32 digits, so that only the name "a/b" is at fault in the last case.
  const std::string digest(32, '0');
  const struct {
    const char* what;
    std::function<void()> action;
  } failures[] = {
      {"archive not creatable", [&] { package::ZipWriter(scratch_ / "missing/cvpinst.ilb"); }},
      {"archive missing", [&] { package::ZipReader(scratch_ / "missing.ilb"); }},
      {"wrong password",
       [&] {
         package::ZipReader(archive_).ExtractEntry("random.cry", "wrong password", out,
                                                   package::ExistingFile::Replace);
       }},
      {"entry missing",
       [&] {
         package::ZipReader(archive_).ExtractEntry("none.cry", kPassword, out,
                                                   package::ExistingFile::Replace);
       }},
      {"file name of an item", [&] { package::EncodeItemHeader(0, "a/b", digest); }},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    // Catching by the base type shows that each failure, whichever part raised it, is a
    // PackageError.
    EXPECT_THROW(failure.action(), package::PackageError);
  }
}

}  // namespace
