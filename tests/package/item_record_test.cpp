/*
 * Tests the item record header and the file name rules it relies on. EncodeItemHeader writes a
 * location kind byte, a name length byte, the name, a digest length byte and the digest.
 * ReadItemHeader reads those bytes from a package::File into an ItemHeader and reports a
 * HeaderStatus. Unsafe names and bad digests are refused on both sides, by PackageError when
 * encoding and by a status when reading. Separator scanning is also tried on a double-byte code
 * page.
 */
#include "package/item_record.h"

#include <gtest/gtest.h>

#include <string>

#include "package/file_names.h"
#include "support/name_cases.h"
#include "support/test_folders.h"

namespace {

using package::HeaderStatus;

// 32 upper-case hex digits, the length the digest checks below require.
const std::string kDigest = "D41D8CD98F00B204E9800998ECF8427E";

TEST(ItemRecordTest, FileNamesAreCheckedAsWindowsWouldTakeThem) {
  test_support::ScratchFolder folder;
  for (const auto& [name, safe] : support::FileNameCases()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_names::IsSafeFileName(name), safe);
    // The packaging side makes no record of an unsafe name, and a record
    // that names one is refused when it is read.
    if (!safe) {
      EXPECT_THROW(package::EncodeItemHeader(0, name, kDigest), package::PackageError);
    }
    const std::string path = folder / "record";
    // Builds the record by hand (kind 0, then the length-prefixed name and digest) so that names
    // the encoder refuses can still reach the reader.
    test_support::WriteBytes(path, std::string(1, '\0') + static_cast<char>(name.size()) + name +
                                       static_cast<char>(kDigest.size()) + kDigest);
    package::File record = package::File::OpenRead(path);
    package::ItemHeader header;
    EXPECT_EQ(package::ReadItemHeader(record, header), safe ? HeaderStatus::kOk : HeaderStatus::kBadFileName);
  }
}

TEST(ItemRecordTest, DigestsAre32HexDigitsComparedWithoutCase) {
  EXPECT_TRUE(package::IsValidDigest(kDigest));
  EXPECT_TRUE(package::IsValidDigest("d41d8cd98f00b204e9800998ecf8427e"));
  // Length matters: 31 or 33 digits fail, as does a non-hex letter in a string of 32.
  EXPECT_FALSE(package::IsValidDigest(kDigest.substr(1)));
  EXPECT_FALSE(package::IsValidDigest(kDigest + "0"));
  EXPECT_FALSE(package::IsValidDigest("G41D8CD98F00B204E9800998ECF8427E"));

  EXPECT_TRUE(package::DigestsMatch(kDigest, "d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_FALSE(package::DigestsMatch(kDigest, kDigest.substr(0, 31)));
  EXPECT_FALSE(package::DigestsMatch(kDigest + "0", kDigest));
  EXPECT_FALSE(package::DigestsMatch(kDigest, "D41D8CD98F00B204E9800998ECF8427F"));
}

TEST(ItemRecordTest, HeaderIsLaidOutFieldAfterField) {
  const std::string header = package::EncodeItemHeader(3, "vur2.html", kDigest);
  // Kind 3, then 0x09 for the nine bytes of "vur2.html", then 0x20 for the 32 digest digits.
  const std::string expected = std::string("\x03\x09", 2) + "vur2.html" + "\x20" + kDigest;
  EXPECT_EQ(header, expected);
  EXPECT_THROW(package::EncodeItemHeader(0, "a/b", kDigest), package::PackageError);
  // A 256-byte name cannot fit its one-byte length field.
  EXPECT_THROW(package::EncodeItemHeader(0, std::string(256, 'n'), kDigest), package::PackageError);
  EXPECT_THROW(package::EncodeItemHeader(0, "a", kDigest.substr(1)), package::PackageError);
}

TEST(ItemRecordTest, HeaderIsReadBackAndLeavesTheFileAtTheContent) {
  test_support::ScratchFolder folder;
  const std::string path = folder / "record";
  test_support::WriteBytes(path, package::EncodeItemHeader(255, "readme.txt", kDigest) + "CONTENT");

  package::File record = package::File::OpenRead(path);
  package::ItemHeader header;
  ASSERT_EQ(package::ReadItemHeader(record, header), HeaderStatus::kOk);
  EXPECT_EQ(header.locationKind, 255);
  EXPECT_EQ(header.fileName, "readme.txt");
  EXPECT_EQ(header.digest, kDigest);
  char rest[16] = {};
  // Asks for 16 bytes and gets the 7 that remain, showing the reader stopped right after the
  // digest.
  EXPECT_EQ(record.ReadFully(rest, sizeof rest), 7u);
  EXPECT_EQ(std::string(rest, 7), "CONTENT");
}

TEST(ItemRecordTest, MalformedHeadersAreRecognised) {
  const std::string name = "readme.txt";
  // Five cut-off records give kTruncated; a zero-length name, a name holding a NUL, and ".." give
  // kBadFileName. Digest lengths of 31, 33 and 0 give kBadDigest even when that many bytes follow,
  // while a length of 32 with only 31 digits is kTruncated.
  const std::pair<std::string, HeaderStatus> cases[] = {
      {"", HeaderStatus::kTruncated},
      {"\x00", HeaderStatus::kTruncated},
      {std::string("\x00\x0a", 2) + "readme", HeaderStatus::kTruncated},
      {std::string("\x00\x0a", 2) + name, HeaderStatus::kTruncated},
      {std::string("\x00\x0a", 2) + name + "\x20" + kDigest.substr(0, 31), HeaderStatus::kTruncated},
      {std::string("\x00\x00\x20", 3) + kDigest, HeaderStatus::kBadFileName},
      {std::string("\x00\x03", 2) + std::string("a\0b", 3) + "\x20" + kDigest, HeaderStatus::kBadFileName},
      {std::string("\x00\x02", 2) + ".." + "\x20" + kDigest, HeaderStatus::kBadFileName},
      {std::string("\x00\x0a", 2) + name + "\x1f" + kDigest.substr(0, 31), HeaderStatus::kBadDigest},
      {std::string("\x00\x0a", 2) + name + "\x21" + kDigest + "0", HeaderStatus::kBadDigest},
      {std::string("\x00\x0a", 2) + name + std::string("\x00", 1), HeaderStatus::kBadDigest},
  };
  test_support::ScratchFolder folder;
  int number = 0;
  for (const auto& [bytes, status] : cases) {
    SCOPED_TRACE(number);
    const std::string path = folder / ("record" + std::to_string(number++));
    test_support::WriteBytes(path, bytes);
    package::File record = package::File::OpenRead(path);
    package::ItemHeader header;
    EXPECT_EQ(package::ReadItemHeader(record, header), status);
  }
}

// Paths are scanned a character at a time: on a double-byte code page such
// as Japanese (932) the trail byte of a character may be 0x5C, the byte of a
// backslash, without being a separator.
TEST(FileNameTest, SeparatorsAreFoundBetweenCharactersOnly) {
  const std::string table = "\x95\x5C";  // one character of code page 932
  const std::string path = "manual\\" + table + ".txt";
  // Byte by byte (code page 0), the trail byte at index 8 is taken for the last separator; read as
  // characters on 932, the last separator is the real backslash at index 6.
  EXPECT_EQ(file_names::FindLastSeparator(path, 0), 8u);  // byte by byte: the trail byte
#ifdef _WIN32
  EXPECT_EQ(file_names::FindLastSeparator(path, 932), 6u);
  EXPECT_EQ(file_names::FindFirstSeparator(table + "\\x", 0, 932), 2u);
  EXPECT_TRUE(file_names::IsSafeFileName(table + ".txt", 932));
  // On 1252 each byte is its own character, so the 0x5C byte counts as a separator inside the
  // name.
  EXPECT_FALSE(file_names::IsSafeFileName(table + ".txt", 1252));
  EXPECT_TRUE(file_names::IsSafeRelativePath(path, 932));
  // A lead byte at the very end stands alone.
  EXPECT_EQ(file_names::NextCharacter("a\x95", 1, 932), 2u);
#endif
  EXPECT_TRUE(file_names::IsSafeRelativePath("manual\\vur2.html"));
  EXPECT_TRUE(file_names::IsSafeRelativePath("a/b/c.txt"));
  // Refused: an empty path, a leading, trailing or doubled separator, ".." and "." parts, a drive
  // prefix, and the reserved Windows device name nul.
  for (const char* unsafe : {"", "\\x", "x\\", "a\\\\b", "a\\..\\b", ".\\x", "C:\\x", "x\\nul"})
    EXPECT_FALSE(file_names::IsSafeRelativePath(unsafe)) << unsafe;
}

}  // namespace
