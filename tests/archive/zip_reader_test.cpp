// The ZIP reader against archives made by Info-ZIP's zip (stored, deflated,
// unencrypted and written to a pipe) and against damaged copies of them made
// here.
#include "package/zip_reader.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/name_cases.h"
#include "test_support.h"

namespace {

using archive_test::Content;
using archive_test::Fixture;
using package::EntryFileName;
using package::ExistingFile;
using package::ZipError;
using package::ZipErrorKind;
using package::ZipReader;
using test_support::ReadBytes;
using test_support::ScratchFolder;
using test_support::WriteBytes;

// The password the fixture archives' encrypted entries open with; the archives built here use it
// too.
const std::string kPassword = ARCHIVE_TEST_PASSWORD;
// The four entries of stored.zip, deflated.zip and plain.zip in central-directory order, named
// with '/' as stored.
const std::vector<std::string> kEntries = {"hello.txt", "big.txt", "empty.txt", "sub/dir/nested.txt"};

// minizip's code for a CRC that does not fit, reported when an entry is closed.
constexpr int kCrcError = -105;

// The part after the last '/'; with none, find_last_of gives npos and npos + 1 wraps to 0, so
// "hello.txt" comes back whole.
std::string LastComponent(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

// Runs the action and returns a copy of the ZipError it throws, or nothing if it returns normally;
// other exceptions pass on to the test.
std::optional<ZipError> FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ZipError& error) {
    return error;
  }
  return std::nullopt;
}

// --- Byte surgery on archives --------------------------------------------------

std::uint32_t Get(const std::string& bytes, std::size_t at, int size) {
  // Reads size bytes at at as a little-endian number, the highest byte shifted in first: bytes 50
  // 4B 05 06 give 0x06054B50. bytes.at throws past the end, so a bad offset fails the test.
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Writes the low size bytes of value, lowest first; higher bits are dropped, so Put(b, at, 2,
// 0x12345) writes 45 23.
void Put(std::string& bytes, std::size_t at, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the headers of one entry lie.
struct EntryHeaders {
  std::string name;
  // Offset of the entry's central header in the archive.
  std::size_t central;
  // Offset of its local header, as the central header records it at +42.
  std::size_t local;
};

// Walks the central directory of an archive without a comment.
std::vector<EntryHeaders> ParseHeaders(const std::string& bytes) {
  // Only with an empty comment is the end record the last 22 bytes; its signature is checked to
  // catch an archive that has one.
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(Get(bytes, end, 4), 0x06054B50u);
  std::vector<EntryHeaders> entries;
  // The directory's start from the end record's offset at +16; the entry count comes from its
  // total at +10.
  std::size_t at = Get(bytes, end + 16, 4);
  for (std::uint32_t i = 0, count = Get(bytes, end + 10, 2); i < count; ++i) {
    EXPECT_EQ(Get(bytes, at, 4), 0x02014B50u);
    const std::size_t nameLength = Get(bytes, at + 28, 2);
    entries.push_back({bytes.substr(at + 46, nameLength), at, Get(bytes, at + 42, 4)});
    // The next header follows the fixed 46 bytes, the name, the extra field (length at +30) and
    // the comment (length at +32).
    at += 46 + nameLength + Get(bytes, at + 30, 2) + Get(bytes, at + 32, 2);
  }
  return entries;
}

// First entry whose stored name matches exactly; if none, a test failure is recorded and offsets
// of 0 are returned.
EntryHeaders HeadersOf(const std::string& bytes, const std::string& name) {
  for (const EntryHeaders& entry : ParseHeaders(bytes)) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

// Gives an entry another name of the same length, in both of its headers.
void RenameEntry(std::string& bytes, const std::string& from, const std::string& to) {
  // Names of equal length only, so no offset in the archive moves; the local name is checked
  // before it is overwritten, to catch headers that disagree.
  ASSERT_EQ(from.size(), to.size());
  EntryHeaders entry = HeadersOf(bytes, from);
  bytes.replace(entry.central + 46, to.size(), to);
  ASSERT_EQ(bytes.substr(entry.local + 30, from.size()), from);
  bytes.replace(entry.local + 30, to.size(), to);
}

// One entry of an archive written byte by byte here, the way minizip writes
// entries (the packaging tool's writer): the CRC is known beforehand, so
// there is no data descriptor and the password check byte is the CRC's high
// byte. The fields left empty are filled in from the content.
struct EntrySpec {
  std::string name = "entry.bin";
  std::string content;
  bool deflate = false;
  std::string password;  // empty: not encrypted
  bool dataDescriptorFlag = false;
  std::optional<unsigned char> checkByte;  // instead of the CRC's high byte
  std::optional<std::uint32_t> crc;        // as written in the headers
  std::optional<std::uint32_t> size;       // uncompressed, as written
  std::string after;                       // bytes between the data and the directory
};

// An archive of one entry, and where the entry's data (after the encryption
// header) lie in it.
struct OneEntryArchive {
  std::string bytes;
  std::size_t dataStart = 0;
  // Bytes of the entry's data after the encryption header, which the compressed size in the
  // headers also counts.
  std::size_t dataSize = 0;
  std::size_t compressedSizeFields[2] = {};  // in the local and the central header

  // Declares another compressed size in both headers.
  void SetCompressedSize(std::uint32_t size) {
    // Both fields are changed together so the local and central headers agree and only the
    // declared size itself differs from the data.
    for (std::size_t field : compressedSizeFields) Put(bytes, field, 4, size);
  }
};

// Raw deflate (negative window bits: no zlib header or trailer), the form ZIP method 8 stores; the
// output is sized with deflateBound so one Z_FINISH call ends the stream.
std::string RawDeflate(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

OneEntryArchive MakeArchive(const EntrySpec& spec) {
  // A crc given in the spec goes into the headers and the check byte alike; otherwise the
  // content's own CRC is used.
  const std::uint32_t crc = spec.crc ? *spec.crc : Crc(spec.content);
  std::string body = spec.deflate ? RawDeflate(spec.content) : spec.content;
  std::size_t headerSize = 0;
  if (!spec.password.empty()) {
    const z_crc_t* table = get_crc_table();
    // The traditional ZIP cipher, written out apart from the reader: the keys start at fixed
    // values and take in each password byte through update.
    std::array<std::uint32_t, 3> keys = {0x12345678u, 0x23456789u, 0x34567890u};
    auto update = [&](unsigned char c) {
      keys[0] = table[(keys[0] ^ c) & 0xFF] ^ (keys[0] >> 8);
      keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
      keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
    };
    for (char c : spec.password) update(static_cast<unsigned char>(c));
    // The key-stream byte comes from keys[2] alone; the keys are then updated with the plain byte,
    // so each later byte depends on every byte before it.
    auto encrypt = [&](unsigned char plain) {
      unsigned temp = (keys[2] & 0xFFFF) | 2;
      auto cipher = static_cast<char>(plain ^ ((temp * (temp ^ 1)) >> 8));
      update(plain);
      return cipher;
    };
    std::string encrypted;
    // Eleven filler bytes and the check byte make the 12-byte encryption header, enciphered with
    // the same running keys as the data that follows.
    for (int i = 0; i < 11; ++i) encrypted += encrypt(static_cast<unsigned char>(0x31 * i + 7));
    encrypted += encrypt(spec.checkByte ? *spec.checkByte : static_cast<unsigned char>(crc >> 24));
    headerSize = encrypted.size();
    for (char c : body) encrypted += encrypt(static_cast<unsigned char>(c));
    body = encrypted;
  }

  OneEntryArchive archive;
  // Bit 0 marks encryption and bit 3 a data descriptor; only the flag is set, no descriptor is
  // ever written, and the sizes stay in the headers.
  const std::uint32_t flag = (spec.password.empty() ? 0 : 0x0001) | (spec.dataDescriptorFlag ? 0x0008 : 0);
  // Fixed time and date fields; the password test uses the time's high byte as the other check
  // byte a reader may accept.
  const std::uint32_t time = 0x5A3C, date = 0x5321;
  auto header = [&](std::uint32_t signature, bool central, std::size_t at) {
    std::string h(central ? 46 : 30, '\0');
    Put(h, 0, 4, signature);
    // The central header has "version made by" at +4, which pushes each later field 2 bytes on:
    // the compressed size lands at +20 instead of +18.
    const std::size_t o = central ? 2 : 0;  // the central header has "made by" in front
    Put(h, 4 + o, 2, 20);
    Put(h, 6 + o, 2, flag);
    Put(h, 8 + o, 2, spec.deflate ? 8 : 0);
    Put(h, 10 + o, 2, time);
    Put(h, 12 + o, 2, date);
    Put(h, 14 + o, 4, crc);
    // The compressed size counts the whole body, the 12-byte encryption header included.
    Put(h, 18 + o, 4, static_cast<std::uint32_t>(body.size()));
    Put(h, 22 + o, 4, spec.size ? *spec.size : static_cast<std::uint32_t>(spec.content.size()));
    Put(h, 26 + o, 2, static_cast<std::uint32_t>(spec.name.size()));
    if (central) Put(h, 4, 2, 20);
    // Kept as an absolute offset, at being where this header starts in the archive: 18 for the
    // local header at 0, directoryOffset + 20 for the central one.
    archive.compressedSizeFields[central ? 1 : 0] = at + 18 + o;
    return h + spec.name;
  };
  archive.bytes = header(0x04034B50, false, 0);
  // The data proper starts after the local header, its name and the encryption header.
  archive.dataStart = archive.bytes.size() + headerSize;
  archive.dataSize = body.size() - headerSize;
  // spec.after lies between the data and the directory and is counted by no size field.
  archive.bytes += body + spec.after;
  const std::size_t directoryOffset = archive.bytes.size();
  archive.bytes += header(0x02014B50, true, directoryOffset);
  // A 22-byte end record with no comment: one entry on this disk (+8) and in all (+10), the
  // directory's size (+12) and its offset (+16).
  std::string end(22, '\0');
  Put(end, 0, 4, 0x06054B50);
  Put(end, 8, 2, 1);
  Put(end, 10, 2, 1);
  Put(end, 12, 4, static_cast<std::uint32_t>(archive.bytes.size() - directoryOffset));
  Put(end, 16, 4, static_cast<std::uint32_t>(directoryOffset));
  archive.bytes += end;
  return archive;
}

// An archive of one stored entry under traditional encryption.
std::string EncryptedArchive(const std::string& name, const std::string& data, const std::string& password,
                             bool dataDescriptorFlag = false, std::optional<unsigned char> checkByte = {}) {
  // Encryption, data-descriptor flag and check byte as given; the entry is always stored, not
  // deflated.
  EntrySpec spec;
  spec.name = name;
  spec.content = data;
  spec.password = password;
  spec.dataDescriptorFlag = dataDescriptorFlag;
  spec.checkByte = checkByte;
  return MakeArchive(spec).bytes;
}

// --- Listing ----------------------------------------------------------------

TEST(ArchiveZipReader, ListsTheCentralDirectoryInOrder) {
  // Names come back in the order of the central directory; streamed.zip holds two entries.
  for (const char* archive : {"stored.zip", "deflated.zip", "plain.zip"}) {
    ZipReader reader(Fixture(archive));
    EXPECT_EQ(reader.EntryNames(), kEntries) << archive;
  }
  EXPECT_EQ(ZipReader(Fixture("streamed.zip")).EntryNames(),
            (std::vector<std::string>{"hello.txt", "big.txt"}));
}

// The reader reads the directory through a buffer of 64 KiB: here the end
// record lies behind a comment of nearly that size, found by a search
// backwards from the end, and the directory's headers lie across several
// fillings of the buffer.
TEST(ArchiveZipReader, ListsAndReadsADirectoryLargerThanItsBuffer) {
  ScratchFolder folder;
  const std::string path = folder / "large-directory.zip";
  std::vector<std::string> names;
  // Built with minizip: 1500 entries in seven folders, every third encrypted and every second
  // deflated. Names run from 55 to 107 bytes, so the directory alone is at least 1500 × (46 + 55)
  // = 151500 bytes, well past 64 KiB.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  const auto content = [](std::size_t i) { return "entry " + std::to_string(i) + std::string(i % 300, '.'); };
  for (std::size_t i = 0; i < 1500; ++i) {
    names.push_back("folder-" + std::to_string(i % 7) + "/" +
                    std::string(40 + i % 50, static_cast<char>('a' + i % 26)) + "-" + std::to_string(i) +
                    ".txt");
    const std::string bytes = content(i);
    const bool encrypted = i % 3 == 0;
    zip_fileinfo info{};
    // The CRC is handed to zipOpenNewFileInZip3_64 beforehand, as minizip's encryption needs it
    // for the check byte.
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    ASSERT_EQ(
        zipOpenNewFileInZip3_64(zip, names.back().c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                i % 2 ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, encrypted ? kPassword.c_str() : nullptr, crc, 0),
        ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  const std::string comment(65000, 'c');
  ASSERT_EQ(zipClose(zip, comment.c_str()), ZIP_OK);

  ZipReader reader(path);
  EXPECT_EQ(reader.EntryNames(), names);
  // Entries at the start, middle and end of the directory, so reading must find headers from
  // different fillings of the buffer.
  for (std::size_t i :
       {std::size_t{0}, std::size_t{1}, std::size_t{749}, std::size_t{1498}, std::size_t{1499}}) {
    SCOPED_TRACE(names[i]);
    std::string received;
    reader.ReadEntry(names[i], kPassword,
                     [&](const char* data, std::size_t size) { received.append(data, size); });
    EXPECT_EQ(received, content(i));
  }
}

TEST(ArchiveZipReader, MatchesNamesWithoutRegardToCaseOrSeparator) {
  ZipReader reader(Fixture("deflated.zip"));
  // Backslashes match '/' and case is ignored, but the whole stored name must match: the bare last
  // component or a shorter name does not.
  EXPECT_TRUE(reader.Contains("SUB\\Dir\\NESTED.txt"));
  EXPECT_TRUE(reader.Contains("Hello.TXT"));
  EXPECT_FALSE(reader.Contains("nested.txt"));  // stored below folders
  EXPECT_FALSE(reader.Contains("hello.tx"));

  ScratchFolder out;
  EXPECT_TRUE(reader.ExtractEntry("SUB\\Dir\\NESTED.txt", kPassword, out.Path(), ExistingFile::Replace));
  // Written under the stored name's last component.
  EXPECT_EQ(out.Entries(), std::set<std::string>{"nested.txt"});
}

// --- Extraction ---------------------------------------------------------------

TEST(ArchiveZipReader, ExtractsEveryEntryOfEachArchive) {
  struct Case {
    const char* archive;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"stored.zip", kEntries},
      {"deflated.zip", kEntries},
      {"plain.zip", kEntries},
      {"streamed.zip", {"hello.txt", "big.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ZipReader reader(Fixture(c.archive));
    ScratchFolder out;
    std::set<std::string> expected;
    for (const std::string& entry : c.entries) {
      SCOPED_TRACE(entry);
      // Each entry is written under its last component straight into out, at the path OutputPath
      // gives, with the fixture file's bytes.
      ASSERT_TRUE(reader.ExtractEntry(entry, kPassword, out.Path(), ExistingFile::Replace));
      const std::string written = out / LastComponent(entry);
      EXPECT_EQ(written, ZipReader::OutputPath(out.Path(), entry));
      EXPECT_EQ(ReadBytes(written), ReadBytes(Content(entry)));
      expected.insert(LastComponent(entry));
    }
    // Folder names dropped, no temporary file left behind.
    EXPECT_EQ(out.Entries(), expected);
  }
}

// Read without a file: the bytes go to a receiver, in order.
TEST(ArchiveZipReader, ReadsEveryEntryIntoAReceiver) {
  for (const char* archive : {"stored.zip", "deflated.zip", "plain.zip", "streamed.zip"}) {
    ZipReader reader(Fixture(archive));
    for (const std::string& entry : {"hello.txt", "big.txt"}) {
      SCOPED_TRACE(std::string(archive) + " " + entry);
      std::string received;
      std::size_t pieces = 0;
      reader.ReadEntry(entry, kPassword, [&](const char* data, std::size_t size) {
        EXPECT_LE(size, ZipReader::kChunkSize);
        received.append(data, size);
        ++pieces;
      });
      EXPECT_EQ(received, ReadBytes(Content(entry)));
      // Every piece but the last is full: 200000 bytes in pieces of 64 KiB make (200000 + 65535) /
      // 65536 = 4.
      EXPECT_EQ(pieces, (received.size() + ZipReader::kChunkSize - 1) / ZipReader::kChunkSize);
    }
  }
}

// The bytes of a damaged entry are handed over before its CRC fails at the
// end; a password that does not fit is refused before any byte.
TEST(ArchiveZipReader, ReadingRefusesDamageAtTheEndAndAWrongPasswordAtOnce) {
  ScratchFolder folder;
  std::string bytes = ReadBytes(Fixture("stored.zip"));
  // The middle of stored.zip lies inside big.txt's stored data, so the data still read in full,
  // and all 200000 bytes are handed over before the CRC at the end fails.
  bytes[bytes.size() / 2] ^= 0x55;
  WriteBytes(folder / "damaged.zip", bytes);
  std::size_t received = 0;
  const auto count = [&](const char*, std::size_t size) { received += size; };

  auto error = FailureOf([&] { ZipReader(folder / "damaged.zip").ReadEntry("big.txt", kPassword, count); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ZipErrorKind::EntryDamaged);
  EXPECT_EQ(error->code(), kCrcError);
  EXPECT_EQ(received, 200000u);

  received = 0;
  ZipReader reader(Fixture("deflated.zip"));
  int refusedAtOnce = 0;
  // Each wrong password refused by the header check must have delivered no byte; a password that
  // passes by chance fails later on the data and is not counted.
  for (const std::string password : {"", "fixture-PW", "x", "password"}) {
    received = 0;
    error = FailureOf([&] { reader.ReadEntry("big.txt", password, count); });
    ASSERT_TRUE(error);
    if (error->kind() == ZipErrorKind::WrongPassword) {
      ++refusedAtOnce;
      EXPECT_EQ(received, 0u);
    }
  }
  // One password in 256 passes the header check and fails on the data.
  EXPECT_GE(refusedAtOnce, 3);
  EXPECT_EQ(FailureOf([&] { reader.ReadEntry("absent.txt", kPassword, count); })->kind(),
            ZipErrorKind::EntryMissing);
}

TEST(ArchiveZipReader, ReportsProgressAfterEveryChunk) {
  for (const char* archive : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(archive);
    ZipReader reader(Fixture(archive));
    ScratchFolder out;
    std::vector<std::uint64_t> marks;
    // The callback gets the bytes written so far and the entry's size after every chunk: 65536,
    // 131072, 196608 and then 200000.
    reader.ExtractEntry("big.txt", kPassword, out.Path(), ExistingFile::Replace,
                        [&](std::uint64_t written, std::uint64_t total) {
                          EXPECT_EQ(total, 200000u);
                          marks.push_back(written);
                        });
    // 200000 bytes in chunks of 64 KiB.
    ASSERT_EQ(marks.size(), (200000 + ZipReader::kChunkSize - 1) / ZipReader::kChunkSize);
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) EXPECT_EQ(marks[i], (i + 1) * ZipReader::kChunkSize);
    EXPECT_EQ(marks.back(), 200000u);
  }
}

TEST(ArchiveZipReader, ChecksThePasswordAgainstTheCrcOrTheTime) {
  const std::string data = "Content of an item written by the packaging tool.\n";
  const std::uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  // High byte of the fixed time field MakeArchive writes, the other check byte a reader may take.
  const auto timeHigh = static_cast<unsigned char>(0x5A3C >> 8);
  // The CRC's high byte must differ from it, or the cases could not tell which one the reader
  // compared.
  ASSERT_NE(static_cast<unsigned char>(crc >> 24), timeHigh);
  struct Case {
    const char* name;
    bool dataDescriptor;
    std::optional<unsigned char> checkByte;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"CRC check byte", false, std::nullopt, true},
      {"CRC check byte, data descriptor", true, std::nullopt, true},
      {"time check byte, data descriptor", true, timeHigh, true},
      // Without a data descriptor only the CRC counts.
      {"time check byte, no data descriptor", false, timeHigh, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    WriteBytes(folder / "item.zip",
               EncryptedArchive("item.cry", data, kPassword, c.dataDescriptor, c.checkByte));
    ZipReader reader(folder / "item.zip");
    ScratchFolder out;
    auto error =
        FailureOf([&] { reader.ExtractEntry("item.cry", kPassword, out.Path(), ExistingFile::Replace); });
    if (c.fits) {
      ASSERT_FALSE(error) << error->what();
      EXPECT_EQ(ReadBytes(out / "item.cry"), data);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), ZipErrorKind::WrongPassword);
      EXPECT_TRUE(out.Entries().empty());
    }
    // A wrong password is refused at the header, or passes it by chance and fails on the data.
    error = FailureOf([&] { reader.ExtractEntry("item.cry", "wrong", out.Path(), ExistingFile::Replace); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->kind() == ZipErrorKind::WrongPassword || error->kind() == ZipErrorKind::EntryDamaged);
  }
}

// Repeatable bytes from a seed: each step of a linear congruential sequence gives its top byte.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Text lines numbered by their starting offset, cut to exactly size bytes.
std::string Lines(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "Line " + std::to_string(text.size()) + " of the item.\r\n";
  return text.substr(0, size);
}

// The reader takes an entry's data in minizip's pieces (128 KiB) and within
// the limits minizip's reading keeps: it hands out at most the declared size,
// reads at most the declared compressed size, counted from after the
// encryption header, and reads each piece whole or not at all, so that an
// entry passes or fails as it did through minizip.
TEST(ArchiveZipReader, ReadsEntriesWithinTheLimitsOfMinizipsReading) {
  const std::string text = Lines(5000);
  // 600000 bytes span five of minizip's 128 KiB pieces and 300000 span three, the third, [262144,
  // 393216), only partly used.
  const std::string big = Noise(600000, 3);
  const std::string medium = Noise(300000, 4);
  using Change = std::function<void(OneEntryArchive&)>;
  // The compressed size declared relative to the data (after the encryption
  // header) or to the archive's end.
  const auto dataPlus = [](std::int64_t delta) -> Change {
    // dataPlus(d) declares dataSize + d, counted from after the encryption header as the reader
    // counts: dataPlus(0) on an encrypted entry leaves out the 12 header bytes the headers
    // normally include.
    return
        [delta](OneEntryArchive& a) { a.SetCompressedSize(static_cast<std::uint32_t>(a.dataSize + delta)); };
  };
  // toEnd(d, from) declares the bytes from a point from bytes before dataStart to the archive's
  // end, plus d: from = 0 counts from the data, from = 12 from the start of the encryption header.
  const auto toEnd = [](std::int64_t delta, std::size_t from) -> Change {
    return [delta, from](OneEntryArchive& a) {
      a.SetCompressedSize(static_cast<std::uint32_t>(a.bytes.size() - (a.dataStart - from) + delta));
    };
  };
  constexpr int kReadError = -1;    // UNZ_ERRNO: a piece cannot be read whole
  constexpr int kStreamCut = -5;    // Z_BUF_ERROR: the deflate stream runs past the data
  constexpr int kSizeError = -103;  // UNZ_BADZIPFILE: the entry does not come out to its size
  constexpr int kTooShort = 0;      // the encryption header's piece cannot be read whole
  struct Case {
    const char* name;
    EntrySpec spec;
    Change change;
    std::optional<std::string> expected;  // the bytes when it passes
    int code = 0;                         // the code when it fails
  };
  // Entries built through EntrySpec keep its default name entry.bin, which the loop reads.
  const auto stored = [](const std::string& content, const std::string& password = "") {
    EntrySpec spec;
    spec.content = content;
    spec.password = password;
    return spec;
  };
  const auto deflated = [&](const std::string& content, const std::string& password = "") {
    EntrySpec spec = stored(content, password);
    spec.deflate = true;
    return spec;
  };
  // Returns a changed copy of a spec, for the fields stored and deflated do not set.
  const auto with = [](EntrySpec spec, auto change) {
    change(spec);
    return spec;
  };
  // For example "stored, compressed size short of the size": dataPlus(-1) on 5000 stored bytes
  // lets the reader hand out only 4999, so the entry does not come out to its size; "stored, the
  // last piece needed past the archive's end" declares 400000, and the piece [262144, 393216) runs
  // past the file.
  const std::vector<Case> cases = {
      {"stored, compressed size past the data",
       with(stored(text), [](EntrySpec& s) { s.after = Noise(40, 1); }), dataPlus(40), text},
      {"stored, compressed size short of the size", stored(text), dataPlus(-1), std::nullopt, kSizeError},
      {"encrypted stored, compressed size without the header", stored(text, kPassword), dataPlus(0), text},
      {"encrypted stored, compressed size one short of that", stored(text, kPassword), dataPlus(-1),
       std::nullopt, kSizeError},
      {"deflated, declared size short of the stream, its CRC",
       with(deflated(text),
            [&](EntrySpec& s) {
              // Declared size 3000 with the CRC of the first 3000 bytes: the reader stops handing
              // out bytes at the declared size, so the cut output checks out.
              s.size = 3000;
              s.crc = Crc(text.substr(0, 3000));
            }),
       {},
       text.substr(0, 3000)},
      {"deflated, declared size past the stream's end",
       with(deflated(text), [&](EntrySpec& s) { s.size = static_cast<std::uint32_t>(text.size() + 1); }),
       {},
       std::nullopt,
       kSizeError},
      {"deflated, compressed size cutting the stream", deflated(text), dataPlus(-100), std::nullopt,
       kStreamCut},
      {"encrypted deflated, compressed size without the header", deflated(text, kPassword), dataPlus(0),
       text},
      {"encrypted empty entry", stored("", kPassword), {}, std::string()},
      {"deflated empty entry", deflated(""), {}, std::string()},
      {"empty entry with a CRC other than 0",
       with(stored("", kPassword), [](EntrySpec& s) { s.crc = 0x00ABCDEF; }),
       {},
       std::nullopt,
       kCrcError},
      {"stored, compressed size to the archive's end", stored(text), toEnd(0, 0), text},
      {"stored, compressed size a byte past the archive's end", stored(text), toEnd(1, 0), std::nullopt,
       kReadError},
      {"encrypted, compressed size to the archive's end", stored(text, kPassword), toEnd(0, 0), text},
      {"encrypted, compressed size a byte past the archive's end", stored(text, kPassword), toEnd(1, 0),
       std::nullopt, kReadError},
      {"encrypted, the header's piece a byte past the archive's end", stored(text, kPassword), toEnd(1, 12),
       std::nullopt, kTooShort},
      {"encrypted stored, several pieces", stored(big, kPassword), {}, big},
      {"encrypted deflated, several pieces", deflated(big, kPassword), {}, big},
      // 300000 bytes need the third piece, [262144, 393216), whole.
      {"stored, the last piece needed to the archive's end", stored(medium), toEnd(0, 0), medium},
      {"stored, the last piece needed past the archive's end", stored(medium), dataPlus(100000), std::nullopt,
       kReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change is applied after the archive is built, since it needs dataStart, dataSize and the
    // field offsets.
    OneEntryArchive archive = MakeArchive(c.spec);
    if (c.change) c.change(archive);
    ScratchFolder folder;
    WriteBytes(folder / "entry.zip", archive.bytes);
    ZipReader reader(folder / "entry.zip");
    std::string received;
    auto error = FailureOf([&] {
      reader.ReadEntry("entry.bin", kPassword, [&](const char* data, std::size_t size) {
        EXPECT_LE(size, ZipReader::kChunkSize);
        received.append(data, size);
      });
    });
    if (c.expected) {
      ASSERT_FALSE(error) << error->what();
      // Compared inside EXPECT_TRUE so a mismatch prints only the size received, not up to 600000
      // bytes.
      EXPECT_TRUE(received == *c.expected) << received.size() << " bytes";
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), ZipErrorKind::EntryDamaged) << error->what();
      EXPECT_EQ(error->code(), c.code) << error->what();
      if (c.code == kTooShort) EXPECT_NE(std::string(error->what()).find("too short"), std::string::npos);
    }
  }
}

// Keep leaves an existing file and returns false; Replace overwrites it and returns true, leaving
// no second file.
TEST(ArchiveZipReader, KeepsOrReplacesAnExistingFile) {
  ZipReader reader(Fixture("deflated.zip"));
  ScratchFolder out;
  WriteBytes(out / "hello.txt", "an older file");

  EXPECT_FALSE(reader.ExtractEntry("hello.txt", kPassword, out.Path(), ExistingFile::Keep));
  EXPECT_EQ(ReadBytes(out / "hello.txt"), "an older file");

  EXPECT_TRUE(reader.ExtractEntry("hello.txt", kPassword, out.Path(), ExistingFile::Replace));
  EXPECT_EQ(ReadBytes(out / "hello.txt"), ReadBytes(Content("hello.txt")));
  EXPECT_EQ(out.Entries(), std::set<std::string>{"hello.txt"});
}

TEST(ArchiveZipReader, FailedExtractionLeavesAnExistingFileAsItWas) {
  ZipReader reader(Fixture("stored.zip"));
  ScratchFolder out;
  WriteBytes(out / "big.txt", "an older file");
  // A wrong password must leave the older file untouched and no temporary file beside it.
  auto error = FailureOf(
      [&] { reader.ExtractEntry("big.txt", "not the password", out.Path(), ExistingFile::Replace); });
  ASSERT_TRUE(error);
  EXPECT_EQ(ReadBytes(out / "big.txt"), "an older file");
  EXPECT_EQ(out.Entries(), std::set<std::string>{"big.txt"});
}

// --- Failures -------------------------------------------------------------------

TEST(ArchiveZipReader, RefusesArchivesThatCannotBeRead) {
  const std::string good = ReadBytes(Fixture("deflated.zip"));
  const std::size_t end = good.size() - 22;  // the end record; the archive has no comment
  std::string moreEntries = good;
  // The end record's entry counts at +8 and +10 raised to 5, past the 4 entries the directory
  // holds.
  Put(moreEntries, end + 8, 2, 5);
  Put(moreEntries, end + 10, 2, 5);
  std::string offsetPastEnd = good;
  // The directory's offset moved 7 bytes on, so the first central header is looked for where there
  // is none.
  Put(offsetPastEnd, end + 16, 4, Get(good, end + 16, 4) + 7);
  std::string garbage;
  // 4096 repeatable bytes with no ZIP structure.
  for (std::uint32_t x = 1; garbage.size() < 4096;) {
    x = x * 1103515245u + 12345u;
    garbage += static_cast<char>(x >> 24);
  }
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: the file does not exist
    ZipErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, ZipErrorKind::ArchiveMissing},
      {"empty file", std::string(), ZipErrorKind::ArchiveDamaged},
      {"garbage", garbage, ZipErrorKind::ArchiveDamaged},
      {"first half", good.substr(0, good.size() / 2), ZipErrorKind::ArchiveDamaged},
      {"end record cut", good.substr(0, good.size() - 10), ZipErrorKind::ArchiveDamaged},
      {"directory cut", good.substr(0, good.size() - 40), ZipErrorKind::ArchiveDamaged},
      {"more entries than listed", moreEntries, ZipErrorKind::ArchiveDamaged},
      {"directory offset past its end", offsetPastEnd, ZipErrorKind::ArchiveDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string path = folder / "archive.zip";
    if (c.bytes) WriteBytes(path, *c.bytes);
    auto error = FailureOf([&] { ZipReader reader(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    // Each refusal's message must name the archive's path.
    EXPECT_NE(std::string(error->what()).find(path), std::string::npos) << error->what();
  }
}

TEST(ArchiveZipReader, RefusesDamagedEntriesAndWritesNothing) {
  struct Case {
    const char* name;
    const char* archive;
    const char* entry;
    std::function<void(std::string&)> damage;
    std::optional<int> code;  // the library's code, where it is certain
  };
  auto flipMiddle = [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x55; };
  const std::vector<Case> cases = {
      // Only the CRC, checked when the entry is closed, shows the damage.
      {"stored data changed", "stored.zip", "big.txt", flipMiddle, kCrcError},
      {"deflated data changed", "deflated.zip", "big.txt", flipMiddle, std::nullopt},
      {"unencrypted data changed", "plain.zip", "big.txt", flipMiddle, std::nullopt},
      {"local header broken", "deflated.zip", "hello.txt",
       [](std::string& bytes) { bytes[HeadersOf(bytes, "hello.txt").local + 2] = 'X'; }, std::nullopt},
      // Both headers promise more bytes than the entry holds: the data end
      // early, before the CRC is due, so only the size shows it.
      {"size larger than the data", "plain.zip", "hello.txt",
       [](std::string& bytes) {
         // The uncompressed size, at +24 in the central header and +22 in the local one, raised by
         // 100 in both.
         EntryHeaders entry = HeadersOf(bytes, "hello.txt");
         Put(bytes, entry.central + 24, 4, Get(bytes, entry.central + 24, 4) + 100);
         Put(bytes, entry.local + 22, 4, Get(bytes, entry.local + 22, 4) + 100);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::string bytes = ReadBytes(Fixture(c.archive));
    c.damage(bytes);
    WriteBytes(folder / "damaged.zip", bytes);
    ZipReader reader(folder / "damaged.zip");
    ScratchFolder out;
    auto error =
        FailureOf([&] { reader.ExtractEntry(c.entry, kPassword, out.Path(), ExistingFile::Replace); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ZipErrorKind::EntryDamaged) << error->what();
    if (c.code) EXPECT_EQ(error->code(), *c.code);
    EXPECT_TRUE(out.Entries().empty());
  }
}

TEST(ArchiveZipReader, WrongPasswordFailsAndWritesNothing) {
  // 7 wrong passwords by 2 entries make 14 tries per archive, of which at least 10 must be refused
  // by the header check.
  const std::vector<std::string> wrong = {"",  "fixture-PW", "fixture-p", "fixture-pw ",
                                          "x", "password",   "12345678"};
  for (const char* archive : {"stored.zip", "deflated.zip", "streamed.zip"}) {
    ZipReader reader(Fixture(archive));
    int refusedByHeader = 0;
    for (const std::string& entry : {"hello.txt", "big.txt"}) {
      for (const std::string& password : wrong) {
        SCOPED_TRACE(std::string(archive) + " " + entry + " '" + password + "'");
        ScratchFolder out;
        auto error =
            FailureOf([&] { reader.ExtractEntry(entry, password, out.Path(), ExistingFile::Replace); });
        ASSERT_TRUE(error);
        // The header check fails for all but one password in 256; the rest
        // fail on their data.
        if (error->kind() == ZipErrorKind::WrongPassword) {
          ++refusedByHeader;
        } else {
          EXPECT_EQ(error->kind(), ZipErrorKind::EntryDamaged) << error->what();
        }
        EXPECT_TRUE(out.Entries().empty());
      }
    }
    EXPECT_GE(refusedByHeader, 10) << archive;
  }
}

TEST(ArchiveZipReader, WrongPasswordPassingTheHeaderCheckFailsOnTheData) {
  // Searches for wrong passwords that the one-byte header check lets pass
  // (about one in 256): on a stored entry they yield garbage that only the
  // CRC at the close reveals.
  for (const char* archive : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(archive);
    ZipReader reader(Fixture(archive));
    ScratchFolder out;
    int passedHeader = 0;
    // With 1 in 256 passing, 8000 guesses give about 31 passes on average; the loop stops at the
    // third.
    for (int i = 0; i < 8000 && passedHeader < 3; ++i) {
      const std::string password = "guess-" + std::to_string(i);
      auto error =
          FailureOf([&] { reader.ExtractEntry("hello.txt", password, out.Path(), ExistingFile::Replace); });
      ASSERT_TRUE(error) << password;
      if (error->kind() == ZipErrorKind::WrongPassword) continue;
      ++passedHeader;
      EXPECT_EQ(error->kind(), ZipErrorKind::EntryDamaged) << password << ": " << error->what();
      // On a stored entry the garbage reaches the CRC check; on a deflated one inflate may fail
      // first, so no code is required there.
      if (std::string(archive) == "stored.zip") EXPECT_EQ(error->code(), kCrcError) << password;
      EXPECT_TRUE(out.Entries().empty()) << password;
    }
    EXPECT_EQ(passedHeader, 3);
  }
}

TEST(ArchiveZipReader, MissingEntryWritesNothing) {
  ZipReader reader(Fixture("deflated.zip"));
  ScratchFolder out;
  // A name not held, a prefix of one, one with an extra folder, and the empty name.
  for (const char* entry : {"absent.cry", "hello", "dir/hello.txt", ""}) {
    auto error = FailureOf([&] { reader.ExtractEntry(entry, kPassword, out.Path(), ExistingFile::Replace); });
    ASSERT_TRUE(error) << entry;
    EXPECT_EQ(error->kind(), ZipErrorKind::EntryMissing) << entry;
  }
  EXPECT_TRUE(out.Entries().empty());
}

TEST(ArchiveZipReader, MissingOutputFolderIsAWriteFailure) {
  ZipReader reader(Fixture("deflated.zip"));
  ScratchFolder out;
  // An output folder that does not exist is a write failure, and it is not created.
  auto error = FailureOf(
      [&] { reader.ExtractEntry("hello.txt", kPassword, out / "no-such-folder", ExistingFile::Replace); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ZipErrorKind::WriteFailed);
  EXPECT_TRUE(out.Entries().empty());
}

// --- Entry names -----------------------------------------------------------------

TEST(ArchiveEntryFileName, KeepsTheLastComponentOfSafeNames) {
  // Folder parts, a drive prefix and ".." components are cut off and the last component kept;
  // names that only begin like a device name, and com10, are kept as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hello.txt", "hello.txt"},
      {"a/b/c.txt", "c.txt"},
      {"a\\b\\c.txt", "c.txt"},
      {"../../evil.txt", "evil.txt"},
      {"C:\\evil.txt", "evil.txt"},
      {"/etc/passwd", "passwd"},
      {".hidden", ".hidden"},
      {"console.log", "console.log"},
      {"nullable", "nullable"},
      {"com10", "com10"},
      {"a b", "a b"},
      {"caf\xE9.txt", "caf\xE9.txt"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(EntryFileName(name), expected) << name;
}

TEST(ArchiveEntryFileName, TakesTheNamesThatFilesMayCarryAndNoOther) {
  for (const auto& [name, safe] : support::FileNameCases()) {
    // Names with a separator are skipped, since EntryFileName would judge only their last
    // component.
    if (name.find_first_of("/\\") != std::string::npos) continue;  // a folder part is cut off first
    auto error = FailureOf([&] { EntryFileName(name); });
    EXPECT_EQ(!error, safe) << name;
    if (error) EXPECT_EQ(error->kind(), ZipErrorKind::UnsafeEntryName) << name;
  }
  // Refused: an empty last component, "..", ".", a device name after a folder, and a
  // drive-relative name.
  for (const std::string name : {"dir/", "dir\\", "a/..", "a\\.", "x/CONOUT$", "C:evil.txt"})
    EXPECT_TRUE(FailureOf([&] { EntryFileName(name); })) << name;
}

TEST(ArchiveZipReader, RefusesUnsafeEntryNamesAndWritesOnlyIntoTheFolder) {
  struct Case {
    const char* stored;   // placeholder name in names.zip
    const char* renamed;  // same length
    const char* written;  // file expected in the folder, or null: refused
  };
  const std::vector<Case> cases = {
      {"Z", ".", nullptr},
      {"ZZ", "..", nullptr},
      {"ZZZ", "a:b", nullptr},
      {"ZZZZ", "sub/", nullptr},
      {"ZZZZZ", "sub/.", nullptr},
      {"ZZZZZZ", "NUL.tx", nullptr},
      {"ZZZZZZZ", "../x.tx", "x.tx"},
      {"ZZZZZZZZ", "..\\..\\up", "up"},
  };
  // One archive holding every renamed entry.
  std::string bytes = ReadBytes(Fixture("names.zip"));
  // Every placeholder is renamed in the one copy; equal lengths keep each offset, so the archive
  // stays readable.
  for (const Case& c : cases) RenameEntry(bytes, c.stored, c.renamed);
  ScratchFolder folder;
  WriteBytes(folder / "names.zip", bytes);
  ZipReader reader(folder / "names.zip");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.renamed);
    ASSERT_TRUE(reader.Contains(c.renamed));
    ScratchFolder parent;
    const std::string out = parent / "out";
    // out lies inside its own parent folder, so a file written beside out rather than into it
    // would show in parent.Entries().
    ASSERT_TRUE(package::CreateFolder(out));
    auto error = FailureOf([&] { reader.ExtractEntry(c.renamed, "", out, ExistingFile::Replace); });
    if (c.written == nullptr) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), ZipErrorKind::UnsafeEntryName) << error->what();
      EXPECT_TRUE(test_support::FolderEntries(out).empty());
    } else {
      ASSERT_FALSE(error) << error->what();
      EXPECT_EQ(test_support::FolderEntries(out), std::set<std::string>{c.written});
      // Each placeholder entry holds "entry ", its stored name and a newline, so the content shows
      // which entry was written.
      EXPECT_EQ(ReadBytes(out + package::kPathSeparator + c.written),
                "entry " + std::string(c.stored) + "\n");
    }
    // Nothing beside the folder.
    EXPECT_EQ(parent.Entries(), std::set<std::string>{"out"});
  }
}

}  // namespace
