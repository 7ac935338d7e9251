// The archive component as the wizard uses it: listing, extraction through
// the unzip engine, the failures it reports, where the engine is loaded from,
// and copying single files.
#include "archive/zip_builder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using archive_test::Content;
using archive_test::Fixture;
using archive_test::HostPath;
using test_support::ReadBytes;
using test_support::ScratchFolder;
using test_support::WriteBytes;

// The password the fixture archives' encrypted entries open with, given to the build as a macro;
// Prepare sets it for every extraction that is meant to succeed.
const std::string kPassword = ARCHIVE_TEST_PASSWORD;
// A message number in the application's range, so no system message is taken for the probe;
// ProbeMessage posts this number and looks for it alone.
constexpr UINT kProbeMessage = WM_APP + 7;

// The folder the build put UnzDll.dll in, turned by HostPath into a Z: path when the build tree is
// a Unix path under Wine.
std::string EngineFolder() { return HostPath(ARCHIVE_ENGINE_DIR); }
// Holds the DLL built from planted_engine.cpp under the engine's file name; loading it sets
// VUR2_PLANTED_ENGINE.
std::string PlantedFolder() { return HostPath(ARCHIVE_PLANTED_DIR); }

// Failure texts are checked only for the path or word they must name, not word for word.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The running test program's folder, from GetModuleFileNameA on the process's own module cut at
// its last backslash, so without a trailing separator: "C:\t\tests.exe" gives "C:\t".
std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\'));
}

// Puts a message in this thread's queue; Pending() tells whether it is
// still there, that is whether nobody let the waiting messages through.
class ProbeMessage {
 public:
  ProbeMessage() {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes sure the thread has a queue
    // Posted to the thread rather than to a window, so it stays queued until some loop takes every
    // message of the thread off the queue, as RecordingZipReport::KeepResponsive does.
    PostThreadMessageA(GetCurrentThreadId(), kProbeMessage, 0, 0);
  }
  // Takes off every probe still queued, so a later test's Pending() cannot see one left behind by
  // this one.
  ~ProbeMessage() {
    MSG message;
    while (PeekMessageA(&message, nullptr, kProbeMessage, kProbeMessage, PM_REMOVE)) {
    }
  }
  // Peeks with PM_NOREMOVE and only for the probe's number, so asking leaves the message in place
  // and can be done both before and after the call under test.
  static bool Pending() {
    MSG message;
    return PeekMessageA(&message, nullptr, kProbeMessage, kProbeMessage, PM_NOREMOVE) != 0;
  }
};

// The file's last-write time. A file that cannot be opened is recorded as a test failure, yet a
// zeroed time is still returned so the caller's comparison goes on.
FILETIME ModificationTime(const std::string& path) {
  FILETIME time{};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
  return time;
}

// Sets the last-write time to a fixed moment of the given year, read as UTC by
// SystemTimeToFileTime, so two files set this way differ by the year alone.
void SetModificationTime(const std::string& path, WORD year) {
  SYSTEMTIME system{};
  system.wYear = year;
  system.wMonth = 2;
  system.wDay = 3;
  system.wHour = 4;
  system.wMinute = 5;
  system.wSecond = 6;
  FILETIME time;
  // ASSERT_ in a void helper returns from the helper only; the calling test goes on with the
  // failure recorded.
  ASSERT_TRUE(SystemTimeToFileTime(&system, &time));
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

// What the component tells its report, kept; and the window's turn, given as
// the wizard's report gives it: pending messages go through.
class RecordingZipReport : public TZipReport {
 public:
  // Every text the component reports, in order; tests count them to show that a failure is told
  // once per operation.
  std::vector<std::string> failures;
  void ComponentFailure(const std::string& text) override { failures.push_back(text); }
  // Takes every waiting message of this thread off the queue, thread messages included; the probe
  // being removed this way is how ProbeMessage::Pending() sees that the component gave the window
  // its turn.
  void KeepResponsive() override {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
};

// Repeatable bytes with byte i = (7·i + i/251) mod 256. Without the i/251 term the bytes would
// repeat every 256, so byte i and byte i + 8192 would be equal and a chunk copied to the wrong
// place would pass; with it, i = 251 gives (1757 + 1) mod 256 = 222.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Each test gets a fresh recorder, scratch folder and builder. recorder and out are declared
// before zip, so they are built before it and destroyed after it, and the pointer to recorder
// given to zip stays valid for zip's whole life.
class ArchiveZipBuilder : public ::testing::Test {
 protected:
  // Set up as the install procedure does it, with the engine from the build.
  void Prepare(const std::string& archive, const std::string& entry) {
    zip.SetZipFileName(Fixture(archive));
    zip.Password = kPassword;
    zip.TempDir = out.Path();
    zip.ExtrBaseDir = out.Path();
    // ExtrOverWrite lets extraction replace a file of the same name; the test of keeping an
    // existing file clears ExtrOptions afterwards.
    zip.ExtrOptions << ExtrOverWrite;
    // The engine from the build, not the default program folder, which holds none
    // (EngineIsLoadedFromItsFolderOnly asserts that).
    zip.DLLDirectory = EngineFolder();
    zip.EngineFileName = "UnzDll.dll";
    // Cleared first so that calling Prepare again leaves exactly one entry name instead of adding
    // to the list.
    zip.FSpecArgs.clear();
    zip.FSpecArgs.push_back(entry);
  }

  RecordingZipReport recorder;
  ScratchFolder out;
  // Built with an empty archive name, so nothing is listed until a test sets one, and with
  // recorder as its report.
  TZipBuilder zip{{}, &recorder};
};

// --- Listing ----------------------------------------------------------------------

TEST_F(ArchiveZipBuilder, ListsTheArchiveWhenItsNameIsSet) {
  // Setting the name lists the archive at once: GetCount gives 4 without List being called first.
  zip.SetZipFileName(Fixture("deflated.zip"));
  EXPECT_EQ(zip.GetCount(), 4);
  zip.SetZipFileName(Fixture("names.zip"));
  EXPECT_EQ(zip.GetCount(), 8);
  // List of the archive already listed counts it again and leaves GetCount as it was.
  EXPECT_EQ(zip.List(), 8);
  EXPECT_EQ(zip.GetCount(), 8);
  // An empty name empties the listing and, as the final check shows, is not told as a failure.
  zip.SetZipFileName("");
  EXPECT_EQ(zip.GetCount(), 0);
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, NameFromTheWindowDescriptionIsNotListed) {
  // A name given to the constructor is only stored: it is not listed, so no file of that name
  // needs to exist and the count stays 0.
  TZipBuilder described("cvpinst.ilb");
  EXPECT_EQ(described.ZipFileName(), "cvpinst.ilb");
  EXPECT_EQ(described.GetCount(), 0);
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, UnreadableArchiveCountsZeroAndIsReportedOnce) {
  // Three kinds of unreadable archive: no file, 3000 bytes with no ZIP structure, and a good
  // archive short of its last 30 bytes, which takes the 22-byte end record and part of the
  // directory.
  WriteBytes(out / "garbage.ilb", std::string(3000, 'g'));
  const std::string good = ReadBytes(Fixture("deflated.zip"));
  WriteBytes(out / "truncated.ilb", good.substr(0, good.size() - 30));
  for (const char* name : {"missing.ilb", "garbage.ilb", "truncated.ilb"}) {
    SCOPED_TRACE(name);
    // A good archive is listed first each time, so a count of 0 afterwards shows the old listing
    // was dropped; the failures of the previous name are cleared so each name's count starts from
    // zero.
    zip.SetZipFileName(Fixture("deflated.zip"));
    ASSERT_EQ(zip.GetCount(), 4);
    recorder.failures.clear();

    zip.SetZipFileName(out / name);
    EXPECT_EQ(zip.GetCount(), 0);
    ASSERT_EQ(recorder.failures.size(), 1u);
    // out / name yields the path as a string, so the failure told must name the archive's full
    // path.
    EXPECT_TRUE(Contains(recorder.failures[0], out / name)) << recorder.failures[0];
    // List of the same name: again zero, again one failure told.
    EXPECT_EQ(zip.List(), 0);
    EXPECT_EQ(recorder.failures.size(), 2u);
  }
}

// --- Extraction ---------------------------------------------------------------------

TEST_F(ArchiveZipBuilder, ExtractsTheNamedEntryIntoTheBaseFolder) {
  struct Case {
    const char* archive;
    const char* entry;
    const char* file;     // name written in the base folder
    const char* content;  // the file that was zipped
  };
  // Each case gives the name asked for, the name written and the fixture file to compare with;
  // BIG.TXT asked of streamed.zip is written as big.txt.
  const std::vector<Case> cases = {
      {"deflated.zip", "hello.txt", "hello.txt", "hello.txt"},
      {"stored.zip", "big.txt", "big.txt", "big.txt"},
      {"plain.zip", "empty.txt", "empty.txt", "empty.txt"},
      {"streamed.zip", "BIG.TXT", "big.txt", "big.txt"},
      // Stored folder names are dropped; no folder is created.
      {"deflated.zip", "sub/dir/nested.txt", "nested.txt", "sub/dir/nested.txt"},
      {"stored.zip", "sub\\dir\\nested.txt", "nested.txt", "sub/dir/nested.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.entry);
    ScratchFolder folder;
    Prepare(c.archive, c.entry);
    // The base folder given with a trailing backslash; the single file must still land directly
    // inside it.
    zip.ExtrBaseDir = folder.Path() + "\\";  // as the wizard gives it
    zip.Extract();
    EXPECT_EQ(zip.ExtractedCount(), 1);
    EXPECT_EQ(folder.Entries(), std::set<std::string>{c.file});
    EXPECT_EQ(ReadBytes(folder / c.file), ReadBytes(Content(c.content)));
  }
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, AbsentEntryCountsZeroWithoutAFailureTold) {
  // An entry the archive does not hold extracts nothing and tells no failure; the count of 0 is
  // all the caller gets.
  Prepare("deflated.zip", "vur2t.cry");
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_TRUE(out.Entries().empty());
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, WrongPasswordCountsZeroAndWritesNothing) {
  // Two archives by two entries, each with a wrong password; out must stay empty after every try.
  for (const char* archive : {"stored.zip", "deflated.zip"}) {
    for (const char* entry : {"hello.txt", "big.txt"}) {
      SCOPED_TRACE(std::string(archive) + " " + entry);
      Prepare(archive, entry);
      zip.Password = "not the password";
      zip.Extract();
      EXPECT_EQ(zip.ExtractedCount(), 0);
      EXPECT_TRUE(out.Entries().empty());
    }
  }
  // Mostly the header check refuses the password and the caller alone
  // reports it; when it passes by chance (1 in 256), the damage found in the
  // data is shown, naming the password as a cause.
  for (const std::string& text : recorder.failures) EXPECT_TRUE(Contains(text, "password")) << text;
}

// The count is reset at each Extract: after a success, an absent entry gives 0, and so does an
// empty FSpecArgs, which extracts nothing.
TEST_F(ArchiveZipBuilder, ExtractedCountStartsAtZeroForEachExtract) {
  Prepare("deflated.zip", "hello.txt");
  zip.Extract();
  ASSERT_EQ(zip.ExtractedCount(), 1);
  zip.FSpecArgs = {"absent.cry"};
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  zip.FSpecArgs.clear();
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
}

TEST_F(ArchiveZipBuilder, OverwritesAnExistingFileOnlyWithExtrOverWrite) {
  Prepare("deflated.zip", "hello.txt");
  WriteBytes(out / "hello.txt", "an older file");

  // With no options an existing file is kept and the count is 0, without a failure being told.
  zip.ExtrOptions.Clear();
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_EQ(ReadBytes(out / "hello.txt"), "an older file");

  zip.ExtrOptions << ExtrOverWrite;
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 1);
  EXPECT_EQ(ReadBytes(out / "hello.txt"), ReadBytes(Content("hello.txt")));
  EXPECT_EQ(out.Entries(), std::set<std::string>{"hello.txt"});
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, MissingArchiveAtExtractCountsZeroAndIsReported) {
  Prepare("deflated.zip", "hello.txt");
  // A copy of the archive is listed and then deleted, so it is gone between listing and
  // extraction; Extract must open it again, fail, and name it once.
  WriteBytes(out / "vanishing.ilb", ReadBytes(Fixture("deflated.zip")));
  zip.SetZipFileName(out / "vanishing.ilb");
  ASSERT_EQ(zip.GetCount(), 4);
  ASSERT_TRUE(DeleteFileA((out / "vanishing.ilb").c_str()));
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_TRUE(Contains(recorder.failures[0], out / "vanishing.ilb")) << recorder.failures[0];
  EXPECT_TRUE(out.Entries().empty());
}

TEST_F(ArchiveZipBuilder, ExtractWithoutArchiveOrFolderCountsZeroAndIsReported) {
  // Prepare does not clear the recorder, so the failure counts add up: one for the empty archive
  // name, then a second for the empty base folder.
  Prepare("deflated.zip", "hello.txt");
  zip.SetZipFileName("");
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_EQ(recorder.failures.size(), 1u);

  Prepare("deflated.zip", "hello.txt");
  zip.ExtrBaseDir.clear();
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_EQ(recorder.failures.size(), 2u);
  EXPECT_TRUE(out.Entries().empty());
}

TEST_F(ArchiveZipBuilder, LetsPendingMessagesThroughWhileExtracting) {
  Prepare("deflated.zip", "big.txt");
  // The probe is queued before Extract; its absence afterwards shows the component called
  // KeepResponsive at least once while extracting.
  ProbeMessage probe;
  ASSERT_TRUE(ProbeMessage::Pending());
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 1);
  EXPECT_FALSE(ProbeMessage::Pending());
}

// --- Reading an entry into a receiver --------------------------------------------------

TEST_F(ArchiveZipBuilder, ExtractStreamHandsTheEntryOverWithoutAFile) {
  for (const char* archive : {"stored.zip", "deflated.zip", "streamed.zip"}) {
    SCOPED_TRACE(archive);
    Prepare(archive, "big.txt");
    std::string received;
    // Each piece is appended as it comes; the bytes must equal the fixture file and nothing may be
    // written into out.
    zip.ExtractStream("big.txt", [&](const void* data, std::size_t size) {
      received.append(static_cast<const char*>(data), size);
    });
    EXPECT_EQ(zip.ExtractedCount(), 1);
    EXPECT_EQ(received, ReadBytes(Content("big.txt")));
    EXPECT_TRUE(out.Entries().empty());
  }
  EXPECT_TRUE(recorder.failures.empty());
}

// The engine's file is in use only while it is loaded: by one extraction,
// or from the first extraction under a hold to the hold's end.
TEST_F(ArchiveZipBuilder, AHoldKeepsTheEngineLoadedUntilItEnds) {
  // True whenever a module of that file name is loaded in the process, from whatever folder.
  const auto engineLoaded = [] { return GetModuleHandleA("UnzDll.dll") != nullptr; };
  Prepare("deflated.zip", "big.txt");
  const auto read = [&] {
    std::size_t size = 0;
    zip.ExtractStream("big.txt", [&](const void*, std::size_t piece) { size += piece; });
    EXPECT_EQ(zip.ExtractedCount(), 1);
    return size;
  };
  // The first read, under no hold, uses the engine and must have released it by the time
  // ExtractStream returns.
  const std::size_t size = read();
  EXPECT_FALSE(engineLoaded()) << "after an extraction without a hold";
  {
    // A hold loads nothing itself; the first extraction under it loads the engine, and the hold
    // keeps it until the hold is destroyed. The inner hold's end leaves the engine loaded while
    // the outer hold lives.
    const TZipBuilder::EngineHold hold(zip);
    EXPECT_FALSE(engineLoaded()) << "a hold alone loads nothing";
    EXPECT_EQ(read(), size);
    EXPECT_TRUE(engineLoaded()) << "under a hold";
    EXPECT_EQ(read(), size);
    {
      const TZipBuilder::EngineHold inner(zip);
      EXPECT_EQ(read(), size);
    }
    EXPECT_TRUE(engineLoaded()) << "after an inner hold ended";
  }
  EXPECT_FALSE(engineLoaded()) << "after the hold ended";
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, ExtractStreamCountsZeroForAnEntryThatDoesNotCheckOut) {
  Prepare("deflated.zip", "big.txt");
  // An absent entry gives 0 and no failure; a wrong password also gives 0, but failures are not
  // checked there, since a password that passes the header check by chance is reported.
  zip.ExtractStream("absent.txt", [](const void*, std::size_t) {});
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_TRUE(recorder.failures.empty());

  zip.Password = "not the password";
  zip.ExtractStream("big.txt", [](const void*, std::size_t) {});
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_TRUE(out.Entries().empty());
}

TEST_F(ArchiveZipBuilder, ExtractStreamPassesTheReceiversErrorOnWithoutAFailureTold) {
  Prepare("deflated.zip", "big.txt");
  int pieces = 0;
  // The receiver throws on its second piece; the exception must come out of ExtractStream as
  // thrown, with no third piece, a count of 0 and nothing told to the report.
  EXPECT_THROW(zip.ExtractStream("big.txt",
                                 [&](const void*, std::size_t) {
                                   if (++pieces == 2) throw std::runtime_error("disk full");
                                 }),
               std::runtime_error);
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(zip.ExtractedCount(), 0);
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, LetsPendingMessagesThroughWhileStreaming) {
  Prepare("deflated.zip", "big.txt");
  // As with Extract, but through ExtractStream and a receiver that drops the bytes.
  ProbeMessage probe;
  ASSERT_TRUE(ProbeMessage::Pending());
  zip.ExtractStream("big.txt", [](const void*, std::size_t) {});
  EXPECT_EQ(zip.ExtractedCount(), 1);
  EXPECT_FALSE(ProbeMessage::Pending());
}

// --- The engine and where it comes from ------------------------------------------------

TEST_F(ArchiveZipBuilder, EngineFolderIsTheProgramsFolderAtFirst) {
  // A default-built builder looks for the engine in the program's folder, with a trailing
  // backslash.
  EXPECT_EQ(TZipBuilder().DLLDirectory, ProgramFolder() + "\\");
}

TEST_F(ArchiveZipBuilder, MissingEngineCountsZeroAndIsReportedOnce) {
  // An empty scratch folder holds no engine; the one failure told must name the full path the
  // engine was looked for at.
  ScratchFolder emptyFolder;
  Prepare("deflated.zip", "hello.txt");
  zip.DLLDirectory = emptyFolder.Path();
  zip.Extract();
  EXPECT_EQ(zip.ExtractedCount(), 0);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_TRUE(Contains(recorder.failures[0], emptyFolder / "UnzDll.dll")) << recorder.failures[0];
  EXPECT_TRUE(out.Entries().empty());
}

// Restores the current folder and PATH.
class ProcessSettingsGuard {
 public:
  // Saves the current folder and PATH so the destructor can put them back even when an ASSERT_
  // ends the test early; 32768 bytes is as large as an environment variable's value can be.
  ProcessSettingsGuard() {
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    folder_ = folder;
    char path[32768];
    DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    path_.assign(path, length);
  }
  ~ProcessSettingsGuard() {
    SetCurrentDirectoryA(folder_.c_str());
    SetEnvironmentVariableA("PATH", path_.c_str());
  }
  // The PATH as it was, for a test that puts a folder in front of it.
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// With no buffer GetEnvironmentVariableA returns the size needed, which is not 0 once the variable
// exists; the planted DLL sets it when it is loaded.
bool PlantedEngineLoaded() { return GetEnvironmentVariableA("VUR2_PLANTED_ENGINE", nullptr, 0) != 0; }

TEST_F(ArchiveZipBuilder, EngineIsLoadedFromItsFolderOnly) {
  ProcessSettingsGuard guard;
  Prepare("deflated.zip", "hello.txt");

  // The planted DLL makes itself known when it is loaded, and is not an
  // engine this program uses.
  SetEnvironmentVariableA("VUR2_PLANTED_ENGINE", nullptr);
  zip.DLLDirectory = PlantedFolder();
  zip.Extract();
  // Loading from the folder the builder names does load the planted DLL, but it does not serve as
  // the engine: nothing is extracted and the one failure names UnzDll.dll.
  EXPECT_TRUE(PlantedEngineLoaded());
  EXPECT_EQ(zip.ExtractedCount(), 0);
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_TRUE(Contains(recorder.failures[0], "UnzDll.dll")) << recorder.failures[0];
  recorder.failures.clear();

  // The program's folder holds no engine; a DLL of the engine's name in the
  // current folder and on the PATH must not stand in for it.
  SetEnvironmentVariableA("VUR2_PLANTED_ENGINE", nullptr);
  // The planted DLL is now in the current folder and first on the PATH, where Windows' search for
  // a DLL by bare file name would look.
  ASSERT_TRUE(SetCurrentDirectoryA(PlantedFolder().c_str()));
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", (PlantedFolder() + ";" + guard.path()).c_str()));
  // The program's folder holds no engine, so any load that succeeded here would have to come from
  // the planted copy.
  ASSERT_FALSE(package::NameTaken(ProgramFolder() + "\\UnzDll.dll"));
  // An empty DLLDirectory and the program's folder both lead to the program folder's UnzDll.dll:
  // each try fails naming that path and leaves the planted DLL unloaded.
  for (const std::string& folder : {std::string(), ProgramFolder()}) {
    zip.DLLDirectory = folder;
    zip.Extract();
    EXPECT_FALSE(PlantedEngineLoaded());
    EXPECT_EQ(zip.ExtractedCount(), 0);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(Contains(recorder.failures[0], ProgramFolder() + "\\UnzDll.dll")) << recorder.failures[0];
    recorder.failures.clear();
  }
  EXPECT_TRUE(out.Entries().empty());
}

// --- CopyFileA ----------------------------------------------------------------------------

TEST_F(ArchiveZipBuilder, CopyKeepsTheBytesAndTheModificationTime) {
  // Several chunks and a part.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{100}, std::size_t{8192}, std::size_t{3 * 8192 + 123}}) {
    SCOPED_TRACE(size);
    ScratchFolder folder;
    const std::string source = folder / "source.bin";
    WriteBytes(source, Pattern(size));
    // The source gets a time in 2001, far from the moment the copy is made, so equal times show
    // the copy took the source's time rather than its own.
    SetModificationTime(source, 2001);
    // 0 is success; the refusals return their own codes, as CopyRefusalsLeaveTheFilesAlone checks.
    EXPECT_EQ(zip.CopyFileA(source, folder / "copy.bin"), 0);
    EXPECT_EQ(ReadBytes(folder / "copy.bin"), Pattern(size));
    FILETIME from = ModificationTime(source), to = ModificationTime(folder / "copy.bin");
    EXPECT_EQ(CompareFileTime(&from, &to), 0);
  }
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, CopyReplacesAnExistingDestination) {
  const std::string source = out / "setup.exe";
  WriteBytes(source, Pattern(20000));
  SetModificationTime(source, 2003);
  ScratchFolder destination;
  // The destination exists with other content and an older time; after the copy it must hold
  // exactly the source's 20000 bytes with the source's time, and no other file may be left in its
  // folder.
  WriteBytes(destination / "setup.exe", "an older, longer or shorter file");
  SetModificationTime(destination / "setup.exe", 1999);

  EXPECT_EQ(zip.CopyFileA(source, destination / "setup.exe"), 0);
  EXPECT_EQ(ReadBytes(destination / "setup.exe"), Pattern(20000));
  FILETIME from = ModificationTime(source), to = ModificationTime(destination / "setup.exe");
  EXPECT_EQ(CompareFileTime(&from, &to), 0);
  EXPECT_EQ(destination.Entries(), std::set<std::string>{"setup.exe"});
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, CopyRefusalsLeaveTheFilesAlone) {
  WriteBytes(out / "source.bin", "the source");
  WriteBytes(out / "older.bin", "an older file");
  CreateDirectoryA((out / "folder").c_str(), nullptr);
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    int result;
  };
  // After each case the folder must still hold exactly its three entries with their old contents,
  // and the inner folder must stay empty. "folder\..\SOURCE.BIN" reaches source.bin by another
  // spelling and case, and must be taken as the same file.
  const std::vector<Case> cases = {
      {"missing source", out / "absent.bin", out / "new.bin", TZipBuilder::CopySourceUnreadable},
      {"missing source, existing destination", out / "absent.bin", out / "older.bin",
       TZipBuilder::CopySourceUnreadable},
      {"one file, spelt otherwise", out / "source.bin", out / "folder\\..\\SOURCE.BIN",
       TZipBuilder::CopySameFile},
      {"destination is a folder", out / "source.bin", out / "folder", TZipBuilder::CopyDestinationFolder},
      {"destination folder missing", out / "source.bin", out / "absent\\new.bin",
       TZipBuilder::CopyDestinationUncreated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zip.CopyFileA(c.from, c.to), c.result);
    EXPECT_EQ(out.Entries(), (std::set<std::string>{"folder", "older.bin", "source.bin"}));
    EXPECT_EQ(ReadBytes(out / "source.bin"), "the source");
    EXPECT_EQ(ReadBytes(out / "older.bin"), "an older file");
    EXPECT_TRUE(test_support::FolderEntries(out / "folder").empty());
  }
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ArchiveZipBuilder, FailedCopyDeletesItsDestination) {
  // A source that opens but cannot be read: under Wine, the memory file of
  // the process itself (Z: is the Unix root), whose first page is unmapped.
  const std::string source = "Z:\\proc\\self\\mem";
  // The copy can fail in reading only if the source opened; NameTaken confirms the Wine path
  // exists before relying on it.
  ASSERT_TRUE(package::NameTaken(source));
  ScratchFolder destination;
  // CopyReadFailed and an empty folder: the partly written destination has been removed.
  EXPECT_EQ(zip.CopyFileA(source, destination / "copy.bin"), TZipBuilder::CopyReadFailed);
  EXPECT_TRUE(destination.Entries().empty());
}

TEST_F(ArchiveZipBuilder, LetsPendingMessagesThroughWhileCopying) {
  // Two times 8192 bytes; the probe must be gone by the time CopyFileA returns.
  WriteBytes(out / "source.bin", Pattern(2 * 8192));
  ProbeMessage probe;
  ASSERT_TRUE(ProbeMessage::Pending());
  EXPECT_EQ(zip.CopyFileA(out / "source.bin", out / "copy.bin"), 0);
  EXPECT_FALSE(ProbeMessage::Pending());
}

}  // namespace
