/*
 * Exercises DecipherItemFile, which turns an enciphered entry extracted into a scratch folder into
 * a target file by way of a temporary file in the destination folder. The fixture builds each
 * entry itself: it computes the content's digest, encodes a header, and enciphers header plus
 * content through EncipherItemRecord. The tests then install the entry and check where each
 * location kind puts the file, that content of any size arrives whole, and that broken, mismatched
 * or blocked entries fail without writing a target. Most tests also require that the extracted
 * entry and the temporary file are gone afterwards, whether the call returned false or threw
 * ItemFileError. TargetPathOf and CheckPayloadItem are also tested on their own.
 */
#include "package/payload_item.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/test_folders.h"

namespace {

using test_support::FolderEntries;
using test_support::ReadBytes;
using test_support::WriteBytes;
using Names = std::set<std::string>;

// Used both by MakeEntry's default and by Install, so entries made here decipher; the cases that
// need a mismatch pass another passphrase explicitly.
constexpr char kPassphrase[] = "item-pass-K3w";

// Header bytes as they stand, without the checks of EncodeItemHeader, so
// that broken records can be made too.
std::string RawHeader(unsigned char kind, const std::string& name, const std::string& digest) {
  // Layout is kind byte, one length byte, name, one length byte, digest; for example RawHeader(0,
  // "a", "ff") gives the 6 bytes 00 01 'a' 02 'f' 'f'. Each length is cast to a single char, so
  // only lengths up to 255 are stored as written.
  return std::string(1, static_cast<char>(kind)) + static_cast<char>(name.size()) + name +
         static_cast<char>(digest.size()) + digest;
}

// The folders of one install: the scratch folder where entries are
// extracted, the destination folder that holds the temporary file, and
// stand-ins for the Windows and system folders.
class PayloadItemTest : public ::testing::Test {
 protected:
  // SetUp runs before each test on a fresh fixture, so every test starts with these five folders
  // existing and empty.
  void SetUp() override {
    for (const std::string* folder :
         {&extracted_, &destination_, &sources_, &folders_.windowsFolder, &folders_.systemFolder}) {
      // An ASSERT inside the loop ends SetUp at the first folder that cannot be made, and the test
      // body is then skipped.
      ASSERT_TRUE(package::CreateFolder(*folder));
    }
  }

  // FileDigest works on a path, so the content is written to a file in sources_ first and removed
  // after, leaving no stray file for the folder listings.
  std::string Digest(const std::string& content) {
    const std::string path = package::JoinPath(sources_, "digest.bin");
    WriteBytes(path, content);
    const std::string digest = package::FileDigest(path);
    package::RemoveFile(path);
    return digest;
  }

  // Enciphers `header` + `content` into the extracted entry.
  void MakeEntry(const std::string& header, const std::string& content,
                 const std::string& passphrase = kPassphrase) {
    // The same content file is reused by every call, and WriteBytes truncates it, so nothing is
    // left over from the previous entry.
    const std::string contentPath = package::JoinPath(sources_, "content.bin");
    WriteBytes(contentPath, content);
    package::EncipherItemRecord(header, contentPath, passphrase, entry_);
  }

  // A well-formed entry for `content`.
  void MakeItem(unsigned char kind, const std::string& name, const std::string& content) {
    // The digest is taken from the very content being enciphered, so the entry passes the digest
    // check unless a test breaks it afterwards.
    MakeEntry(package::EncodeItemHeader(kind, name, Digest(content)), content);
  }

  // A null targetPath is for tests that do not need the written path; the pulse defaults to empty.
  bool Install(std::string* targetPath = nullptr, const package::WorkPulse& pulse = {}) {
    return DecipherItemFile(entry_, tempFile_, kPassphrase, folders_, targetPath, {}, pulse);
  }

  // Neither working file is left behind.
  void ExpectWorkingFilesGone() {
    EXPECT_FALSE(package::FileExists(entry_));
    EXPECT_FALSE(package::FileExists(tempFile_));
    // The whole extracted folder must be empty, not just free of entry_, so a stray side file left
    // by the call would also be caught.
    EXPECT_EQ(FolderEntries(extracted_), Names{});
  }

  // Declared before the path members below, because members are initialised in declaration order
  // and those initialisers build their paths from scratch_.
  test_support::ScratchFolder scratch_;
  std::string extracted_ = scratch_ / "cvpinst";
  std::string destination_ = scratch_ / "Cantavia";
  std::string sources_ = scratch_ / "sources";
  package::ItemFolders folders_{scratch_ / "windows", scratch_ / "system32"};
  std::string entry_ = package::JoinPath(extracted_, "item.cry");
  // Kind 0 and unknown kinds put the target beside this temporary file, as the TargetPathOf test
  // shows, so its folder serves as the destination folder.
  std::string tempFile_ = package::JoinPath(destination_, "xxx.tmp");
};

TEST_F(PayloadItemTest, EveryLocationKindPlacesItsFile) {
  struct Case {
    unsigned char kind;
    std::string folder;
  };
  // Kinds 4 and 255 are outside the named kinds and are expected to fall back to the destination
  // folder, like kind 0. Kind 3 adds a "manual" subfolder under it.
  const Case cases[] = {
      {0, destination_},          {1, folders_.windowsFolder},
      {2, folders_.systemFolder}, {3, package::JoinPath(destination_, "manual")},
      {4, destination_},          {255, destination_},
  };
  const std::string content = test_support::RandomBytes(3000, 7);
  for (const Case& c : cases) {
    // The kind is cast to int so that the trace shows a number rather than a raw character.
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Each kind gets its own name, so the files of all cases stay side by side for the folder
    // listings checked after the loop.
    const std::string name = "item" + std::to_string(c.kind) + ".bin";
    // Overwrites entry_ for this case; the previous Install has already removed it.
    MakeItem(c.kind, name, content);
    std::string target;
    EXPECT_TRUE(Install(&target));
    const std::string expected = package::JoinPath(c.folder, name);
    EXPECT_EQ(target, expected);
    EXPECT_EQ(ReadBytes(expected), content);
    ExpectWorkingFilesGone();
  }
  // Only the files of kinds 0, 4 and 255 and the "manual" folder made for kind 3 may remain, so
  // the temporary file must not survive any case.
  EXPECT_EQ(FolderEntries(destination_), (Names{"item0.bin", "item4.bin", "item255.bin", "manual"}));
  EXPECT_EQ(FolderEntries(package::JoinPath(destination_, "manual")), Names{"item3.bin"});
}

TEST_F(PayloadItemTest, ContentOfAnySizeIsCopiedWhole) {
  // The sizes straddle 1024 bytes and reach several chunks; the empty case must still produce an
  // empty target file.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"1024 bytes", test_support::RandomBytes(1024, 1)},
      {"1025 bytes", test_support::RandomBytes(1025, 2)},
      {"several chunks", test_support::RandomBytes(200 * 1024 + 17, 3)},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    MakeItem(0, "content.bin", content);
    EXPECT_TRUE(Install());
    EXPECT_EQ(ReadBytes(package::JoinPath(destination_, "content.bin")), content);
    ExpectWorkingFilesGone();
  }
}

TEST_F(PayloadItemTest, LongWorkPulsesBetweenChunks) {
  // A caller's window is kept answering through the pulse: the one pass that
  // reads, deciphers, writes and digests a multi-chunk item calls it after
  // every chunk.
  const std::string content = test_support::RandomBytes(1024 * 1024 + 5, 4);
  MakeItem(0, "large.bin", content);
  // Counted by a lambda that captures by reference. The content is 1,048,581 bytes, which is 16
  // full 64 KiB chunks plus 5 bytes, so the bound of 16 does not depend on whether the short tail
  // chunk pulses.
  int pulses = 0;
  EXPECT_TRUE(Install(nullptr, [&pulses] { ++pulses; }));
  EXPECT_EQ(ReadBytes(package::JoinPath(destination_, "large.bin")), content);
  // About 16 chunks of 64 KiB.
  EXPECT_GE(pulses, 16);
}

TEST_F(PayloadItemTest, ALargeItemIsClosedWhileThePulseGoesOn) {
  // From 16 MiB on, the temporary file is closed on a thread of its own
  // while the caller's window keeps answering.
  const std::string content = test_support::RandomBytes(16 * 1024 * 1024, 8);
  // Exactly 16 MiB, so this item is at the size from which the separate closing thread is used.
  MakeItem(0, "back05.avi", content);
  std::string target;
  EXPECT_TRUE(Install(&target));
  EXPECT_EQ(target, package::JoinPath(destination_, "back05.avi"));
  // Compared with == inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not
  // print 16 MiB of bytes twice.
  EXPECT_TRUE(ReadBytes(target) == content);
  ExpectWorkingFilesGone();
}

TEST_F(PayloadItemTest, DigestInLowerCaseMatches) {
  const std::string content = "release notes\r\n";
  std::string digest = Digest(content);
  // The char is cast to unsigned char before std::tolower, because a negative char value is
  // undefined there.
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // RawHeader writes the lower-case digest exactly as given, without going through
  // EncodeItemHeader.
  MakeEntry(RawHeader(0, "release.txt", digest), content);
  EXPECT_TRUE(Install());
  EXPECT_EQ(ReadBytes(package::JoinPath(destination_, "release.txt")), content);
}

TEST_F(PayloadItemTest, EachEntryDrawsAFreshSalt) {
  std::set<std::string> salts;
  for (int i = 0; i < 10; ++i) {
    MakeItem(0, "cvpro.ax", "filter");
    // The first 8 bytes of each entry are taken as its salt. Header and content are identical in
    // every round, so 10 distinct prefixes show that the salt changes on each call.
    salts.insert(ReadBytes(entry_).substr(0, 8));
  }
  EXPECT_EQ(salts.size(), 10u);
}

TEST_F(PayloadItemTest, AnExistingFileIsReplaced) {
  const std::string target = package::JoinPath(destination_, "vur2t.exe");
  // The old content is longer than the new one, so reading back exactly "new" also shows that the
  // target is truncated and not merely overwritten from the start.
  WriteBytes(target, "an older and longer version of the program");
  MakeItem(0, "vur2t.exe", "new");
  EXPECT_TRUE(Install());
  EXPECT_EQ(ReadBytes(target), "new");
}

// Entries that must not install. None writes a target file unless its
// record is well formed; the working files go in every case.
struct BrokenEntry {
  const char* name;
  // Builds the broken entry_; it runs inside the loop so that each case starts from the state the
  // previous one left behind.
  std::function<void()> make;
  // Names expected in the destination folder after the failed install. Only the digest mismatch
  // case lists a file there: its record is well formed, so the target is written, and only the
  // digest comparison made afterwards fails.
  Names destinationAfter;
};

class BrokenEntryTest : public PayloadItemTest {
 protected:
  void FlipByte(std::size_t offsetFromMiddle) {
    std::string bytes = ReadBytes(entry_);
    // Flips the lowest bit of one byte, counted from the middle of the entry; with 5000 bytes of
    // content, the middle falls well inside the ciphertext.
    bytes[bytes.size() / 2 + offsetFromMiddle] ^= 0x01;
    WriteBytes(entry_, bytes);
  }
  void Cut(std::size_t keep) { WriteBytes(entry_, ReadBytes(entry_).substr(0, keep)); }
  void CutBy(std::size_t bytes) {
    const std::string all = ReadBytes(entry_);
    // Keeps all but the last `bytes` bytes, as opposed to Cut, which keeps a fixed count from the
    // start.
    WriteBytes(entry_, all.substr(0, all.size() - bytes));
  }
  void NamedEntry(const std::string& name) {
    const std::string content = "content";
    // A valid digest of "content" is used so that only the name is at fault.
    MakeEntry(RawHeader(0, name, Digest(content)), content);
  }
  // The content is always "content", so any digest other than that of "content" mismatches.
  void DigestEntry(const std::string& digest) { MakeEntry(RawHeader(0, "readme.txt", digest), "content"); }

  std::vector<BrokenEntry> Cases() {
    const std::string content = test_support::RandomBytes(5000, 11);
    // The digest of "content" has 32 digits, so RawHeader(0, "readme.txt", digest) is 1 + 1 + 10 +
    // 1 + 32 = 45 bytes. Cutting it to 20 bytes keeps the name and 7 digits, while
    // digest.substr(0, 31) and digest + "0" miss the length by one.
    const std::string digest = Digest("content");
    // Lambdas that use content or digest capture them by copy with [=, this], because both locals
    // are gone once Cases returns. The record "\x00\x0a" + "read" declares a 10-byte FileName but
    // supplies only 4 bytes.
    return {
        {"byte flipped in the middle of the ciphertext",
         [=, this] {
           MakeItem(0, "vur2.exe", content);
           FlipByte(0);
         },
         {}},
        {"byte flipped in the authentication code",
         [=, this] {
           MakeItem(0, "vur2.exe", content);
           std::string bytes = ReadBytes(entry_);
           // Per the case's name, the authentication code sits at the end, so size - 3 lands in
           // it.
           bytes[bytes.size() - 3] ^= 0x40;
           WriteBytes(entry_, bytes);
         },
         {}},
        {"byte flipped in the authentication code of a file for the system folder",
         [=, this] {
           // Kind 2 is used so the loop also checks that the system folder stays empty when
           // authentication fails.
           MakeItem(2, "cvpro.ax", content);
           std::string bytes = ReadBytes(entry_);
           bytes[bytes.size() - 3] ^= 0x40;
           WriteBytes(entry_, bytes);
         },
         {}},
        {"made under another passphrase",
         [=, this] {
           // The header and content are valid, so only the passphrase differs from the one Install
           // uses.
           MakeEntry(package::EncodeItemHeader(0, "vur2.exe", Digest(content)), content, "another");
         },
         {}},
        {"entry cut short by a block",
         [=, this] {
           MakeItem(0, "vur2.exe", content);
           CutBy(8);
         },
         {}},
        {"entry cut short by one byte",
         [=, this] {
           MakeItem(0, "vur2.exe", content);
           CutBy(1);
         },
         {}},
        {"entry cut inside its salt",
         [=, this] {
           MakeItem(0, "vur2.exe", content);
           // Keeps only 10 bytes of the entry, which is far less than the 5000 bytes of content.
           Cut(10);
         },
         {}},
        {"empty entry",
         [=, this] {
           MakeItem(0, "vur2.exe", content);
           Cut(0);
         },
         {}},
        {"empty record", [this] { MakeEntry("", ""); }, {}},
        {"record of one byte", [this] { MakeEntry("\x00", ""); }, {}},
        {"record ends inside FileName", [this] { MakeEntry(std::string("\x00\x0a", 2) + "read", ""); }, {}},
        {"record ends inside Digest",
         [=, this] { MakeEntry(RawHeader(0, "readme.txt", digest).substr(0, 20), ""); },
         {}},
        {"empty FileName", [this] { NamedEntry(""); }, {}},
        {"FileName \".\"", [this] { NamedEntry("."); }, {}},
        {"FileName \"..\"", [this] { NamedEntry(".."); }, {}},
        {"FileName with a parent folder", [this] { NamedEntry("..\\vur2.exe"); }, {}},
        {"FileName with a backslash", [this] { NamedEntry("a\\b"); }, {}},
        {"FileName with a slash", [this] { NamedEntry("a/b"); }, {}},
        {"FileName with a drive", [this] { NamedEntry("C:x"); }, {}},
        {"FileName with a control character",
         [this] {
           // The literal is split because "\x07b" would be read as one hex escape, since b is a
           // hex digit; the name is therefore 'a', BEL, 'b'.
           NamedEntry(
               "a\x07"
               "b");
         },
         {}},
        {"FileName with a zero byte inside", [this] { NamedEntry(std::string("vur2.exe\0.txt", 13)); }, {}},
        {"FileName with a wildcard", [this] { NamedEntry("*.exe"); }, {}},
        {"FileName of a device", [this] { NamedEntry("NUL"); }, {}},
        {"FileName of the temporary file", [this] { NamedEntry("xxx.tmp"); }, {}},
        {"Digest of 31 digits", [=, this] { DigestEntry(digest.substr(0, 31)); }, {}},
        {"Digest of 33 digits", [=, this] { DigestEntry(digest + "0"); }, {}},
        {"Digest that is no hexadecimal", [this] { DigestEntry(std::string(32, 'G')); }, {}},
        {"Digest of other content", [this] { DigestEntry(Digest("other content")); }, {"readme.txt"}},
    };
  }
};

TEST_F(BrokenEntryTest, FailsAndLeavesNothingThatShouldGo) {
  for (const BrokenEntry& broken : Cases()) {
    SCOPED_TRACE(broken.name);
    broken.make();
    // Preset so that the test can tell whether the call cleared the target path or left it
    // untouched.
    std::string target = "unchanged";
    EXPECT_FALSE(Install(&target));
    ExpectWorkingFilesGone();
    EXPECT_EQ(FolderEntries(destination_), broken.destinationAfter);
    // The target path is reported only when a file was written.
    EXPECT_EQ(target.empty(), broken.destinationAfter.empty());
    EXPECT_EQ(FolderEntries(folders_.windowsFolder), Names{});
    EXPECT_EQ(FolderEntries(folders_.systemFolder), Names{});
    // Only the five fixture folders may sit in the scratch folder, so a name such as
    // "..\\vur2.exe" cannot have written a file beside them.
    EXPECT_EQ(FolderEntries(scratch_.Path()),
              (Names{"Cantavia", "cvpinst", "sources", "system32", "windows"}));
    // Clears whatever the case left, namely readme.txt from the digest case, so the next case's
    // listing starts from an empty destination.
    for (const std::string& name : FolderEntries(destination_))
      package::RemoveFile(package::JoinPath(destination_, name));
  }
}

TEST_F(PayloadItemTest, ReadOnlyTargetWithTheSameContentIsKept) {
  const std::string target = package::JoinPath(destination_, "vur2.hlp");
  WriteBytes(target, "help");
  ASSERT_TRUE(package::SetReadOnly(target, true));
  MakeItem(0, "vur2.hlp", "help");
  std::string written = "unchanged";
  // Succeeds because the read-only target already holds the item's content; the empty written path
  // shows that nothing was written.
  EXPECT_TRUE(Install(&written));
  EXPECT_EQ(written, "");
  EXPECT_EQ(ReadBytes(target), "help");
  ExpectWorkingFilesGone();
}

TEST_F(PayloadItemTest, ReadOnlyTargetWithOtherContentFails) {
  const std::string target = package::JoinPath(destination_, "vur2.hlp");
  WriteBytes(target, "old help");
  ASSERT_TRUE(package::SetReadOnly(target, true));
  MakeItem(0, "vur2.hlp", "new help");
  std::string written = "unchanged";
  // The differing content cannot replace the read-only file, so the call fails, the old bytes
  // stay, and the written path is cleared.
  EXPECT_FALSE(Install(&written));
  EXPECT_EQ(written, "");
  EXPECT_EQ(ReadBytes(target), "old help");
  ExpectWorkingFilesGone();
  EXPECT_EQ(FolderEntries(destination_), Names{"vur2.hlp"});
}

// File errors raise ItemFileError; the working files go all the same.
TEST_F(PayloadItemTest, FileErrorsRaiseItemFileError) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string tempFile;
    Names destinationAfter;
  };
  // Never created; the check after each call shows that DecipherItemFile does not make missing
  // folders either.
  const std::string missingFolder = package::JoinPath(scratch_.Path(), "missing");
  const Case cases[] = {
      {"entry missing", [] {}, tempFile_, {}},
      {"destination folder missing",
       [this] { MakeItem(0, "vur2.exe", "program"); },
       package::JoinPath(missingFolder, "xxx.tmp"),
       {}},
      {"manual folder cannot be made",
       [this] {
         // A plain file named "manual" blocks kind 3 from making its folder, and it remains
         // afterwards as the case's one expected entry.
         WriteBytes(package::JoinPath(destination_, "manual"), "a file in the way");
         MakeItem(3, "vur2.html", "manual page");
       },
       tempFile_,
       {"manual"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Called directly with four arguments because an exception is expected, and
    // ExpectWorkingFilesGone would also demand an empty destination that the third case does not
    // have.
    EXPECT_THROW(DecipherItemFile(entry_, c.tempFile, kPassphrase, folders_), package::ItemFileError);
    EXPECT_FALSE(package::FileExists(entry_));
    EXPECT_FALSE(package::FileExists(c.tempFile));
    EXPECT_EQ(FolderEntries(destination_), c.destinationAfter);
    EXPECT_FALSE(package::FolderExists(missingFolder));
    for (const std::string& name : c.destinationAfter) {
      // A leftover may be a file or a folder, so both removals are tried and the one that does not
      // apply has no effect.
      const std::string path = package::JoinPath(destination_, name);
      package::RemoveFile(path);
      package::RemoveFolder(path);
    }
  }
}

// A name this call did not make is never written through: the item is
// refused and what stands there stays as it was.
TEST_F(PayloadItemTest, TakenNamesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    Names destinationAfter;
  };
  // Lies outside the destination folder; the hard-link cases check that its content stays
  // "elsewhere" after the refused install.
  const std::string elsewhere = package::JoinPath(scratch_.Path(), "elsewhere.txt");
  const Case cases[] = {
      {"target name taken by a folder",
       [this] { package::CreateFolder(package::JoinPath(destination_, "vur2.exe")); },
       {"vur2.exe"}},
      {"temporary file name taken", [this] { WriteBytes(tempFile_, "the user's"); }, {"xxx.tmp"}},
#ifdef _WIN32
      // A second name of a file elsewhere (Wine shows hard links, not Linux
      // links to files).
      {"target name a hard link",
       [&] {
         WriteBytes(elsewhere, "elsewhere");
         // The first argument is the new name in the destination, and the second is the existing
         // file it links to.
         ASSERT_TRUE(CreateHardLinkA(package::JoinPath(destination_, "vur2.exe").c_str(), elsewhere.c_str(),
                                     nullptr));
       },
       {"vur2.exe"}},
      {"temporary file name a hard link",
       [&] {
         WriteBytes(elsewhere, "elsewhere");
         ASSERT_TRUE(CreateHardLinkA(tempFile_.c_str(), elsewhere.c_str(), nullptr));
       },
       {"xxx.tmp"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // The item is made after prepare, so the taken name already stands when Install runs.
    MakeItem(0, "vur2.exe", "program");
    EXPECT_FALSE(Install());
    EXPECT_EQ(FolderEntries(destination_), c.destinationAfter);
    // Only the hard-link cases create this file, so its content is checked only when it exists.
    if (package::FileExists(elsewhere)) {
      EXPECT_EQ(ReadBytes(elsewhere), "elsewhere");
    }
    // Removes the taken name so that the next case starts with an empty destination; the
    // hard-linked file elsewhere is removed right after.
    for (const std::string& name : c.destinationAfter) {
      const std::string path = package::JoinPath(destination_, name);
      package::RemoveFile(path);
      package::RemoveFolder(path);
    }
    package::RemoveFile(elsewhere);
  }
}

TEST_F(PayloadItemTest, UnknownSystemFolderIsAFileError) {
  MakeItem(2, "cvpro.ax", "filter");
  // ItemFolders{} leaves the system folder empty, and the call treats that as a file error for
  // kind 2.
  EXPECT_THROW(DecipherItemFile(entry_, tempFile_, kPassphrase, package::ItemFolders{}),
               package::ItemFileError);
  ExpectWorkingFilesGone();
  EXPECT_EQ(FolderEntries(destination_), Names{});
}

TEST(PayloadItemPathTest, TargetPathsKeepADriveRootsSeparator) {
  package::ItemHeader header;
  header.fileName = "vur2.exe";
  const std::string sep(1, package::kPathSeparator);
#ifdef _WIN32
  // Both roots already end with a separator, so the expected paths check that TargetPathOf adds
  // none of its own in front of the name.
  const std::string root = "C:\\";
#else
  const std::string root = "/";
#endif
  // The Windows folder is the root itself, and the system folder is "sys" under it.
  const package::ItemFolders folders{root, root + "sys"};
  // Kind 7 has no folder of its own and is expected next to the temporary file, like kind 0.
  const std::pair<unsigned char, std::string> cases[] = {
      {0, root + "vur2.exe"},
      {1, root + "vur2.exe"},
      {2, root + "sys" + sep + "vur2.exe"},
      {3, root + "manual" + sep + "vur2.exe"},
      {7, root + "vur2.exe"},
  };
  for (const auto& [kind, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    header.locationKind = kind;
    EXPECT_EQ(package::TargetPathOf(header, root + "xxx.tmp", folders), expected);
  }
  header.locationKind = 0;
  // With the temporary file one level below the root, a kind 0 target follows it into that folder.
  EXPECT_EQ(package::TargetPathOf(header, root + "Cantavia" + sep + "xxx.tmp", folders),
            root + "Cantavia" + sep + "vur2.exe");
}

TEST_F(PayloadItemTest, PackageCheckReportsWhatAnEntryHolds) {
  const std::string content = test_support::RandomBytes(4096, 5);
  MakeItem(3, "vur2.html", content);
  package::ItemCheck check =
      package::CheckPayloadItem(entry_, kPassphrase, package::JoinPath(sources_, "check.tmp"));
  EXPECT_TRUE(check.Passed());
  EXPECT_EQ(check.header.fileName, "vur2.html");
  EXPECT_EQ(check.header.locationKind, 3);
  EXPECT_EQ(check.contentSize, content.size());
  EXPECT_EQ(check.contentDigest, Digest(content));
  EXPECT_FALSE(package::FileExists(package::JoinPath(sources_, "check.tmp")));

  // Under the wrong passphrase, nothing deciphers.
  check = package::CheckPayloadItem(entry_, "another", package::JoinPath(sources_, "check.tmp"));
  EXPECT_FALSE(check.deciphered);
  EXPECT_FALSE(check.Passed());

  // The header is valid but carries the digest of other content, so deciphering and the header
  // check succeed while Passed stays false.
  MakeEntry(RawHeader(0, "vur2.html", Digest("other")), content);
  check = package::CheckPayloadItem(entry_, kPassphrase, package::JoinPath(sources_, "check.tmp"));
  EXPECT_TRUE(check.deciphered);
  EXPECT_EQ(check.headerStatus, package::HeaderStatus::kOk);
  EXPECT_FALSE(check.Passed());
}

}  // namespace
