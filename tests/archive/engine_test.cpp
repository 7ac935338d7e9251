// The unzip engine's C interface, called as a loader of UnzDll.dll calls it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/unzdll.h"
#include "test_support.h"

namespace {

using archive_test::Content;
using archive_test::Fixture;
using archive_test::HostPath;
using test_support::ReadBytes;
using test_support::ScratchFolder;

// Every request that Request builds carries this password, as do all the stream cases but the one
// on plain.zip.
const std::string kPassword = ARCHIVE_TEST_PASSWORD;

// Each test loads the engine library afresh and looks up its three exports, so the engine is
// called only through its C interface; out is a new scratch folder per test that extractions write
// into.
class ArchiveEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for the library's
    // own dependencies in its folder rather than the test program's.
    const std::string path = HostPath(ARCHIVE_ENGINE_DIR) + "\\UnzDll.dll";
    engine_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(engine_, nullptr) << path;
    // Casting through void* turns the FARPROC into the typed pointer without a direct cast between
    // unrelated function types.
    version = reinterpret_cast<UnzEngineVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(engine_, UNZ_ENGINE_VERSION_EXPORT)));
    extract = reinterpret_cast<UnzExtractFunction>(
        reinterpret_cast<void*>(GetProcAddress(engine_, UNZ_EXTRACT_EXPORT)));
    extractStream = reinterpret_cast<UnzExtractStreamFunction>(
        reinterpret_cast<void*>(GetProcAddress(engine_, UNZ_EXTRACT_STREAM_EXPORT)));
    // A fatal failure in SetUp skips the test body, so no test calls a null export.
    ASSERT_NE(version, nullptr);
    ASSERT_NE(extract, nullptr);
    ASSERT_NE(extractStream, nullptr);
  }
  void TearDown() override {
    // engine_ stays null when loading failed, so only a loaded module is freed.
    if (engine_ != nullptr) FreeLibrary(engine_);
  }

  // The strings the request points at live in archive_ and names_, so the pointers outlive this
  // call; a second call replaces them and leaves any earlier request dangling.
  UnzExtractRequest Request(const std::string& archive, const std::vector<const char*>& names) {
    archive_ = Fixture(archive);
    names_ = names;
    UnzExtractRequest request{};
    request.structSize = sizeof request;
    request.archivePath = archive_.c_str();
    request.password = kPassword.c_str();
    request.folder = out.Path().c_str();
    request.names = names_.data();
    // Names and count match here; tests that spoil one of them do so afterwards.
    request.nameCount = names_.size();
    request.overwrite = 1;
    return request;
  }

  UnzEngineVersionFunction version = nullptr;
  UnzExtractFunction extract = nullptr;
  UnzExtractStreamFunction extractStream = nullptr;
  ScratchFolder out;

 private:
  HMODULE engine_ = nullptr;
  std::string archive_;
  std::vector<const char*> names_;
};

TEST_F(ArchiveEngine, ReportsTheVersionOfItsInterface) { EXPECT_EQ(version(), UNZ_ENGINE_VERSION); }

TEST_F(ArchiveEngine, ExtractsTheNamedEntries) {
  UnzExtractRequest request = Request("stored.zip", {"hello.txt", "sub/dir/nested.txt"});
  int status = -1;
  // Pre-filled so the test proves a successful call empties the message.
  char message[256] = "not touched";
  EXPECT_EQ(extract(&request, &status, message, sizeof message), 2);
  EXPECT_EQ(status, UNZ_STATUS_OK);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(out.Entries(), (std::set<std::string>{"hello.txt", "nested.txt"}));
  EXPECT_EQ(ReadBytes(out / "nested.txt"), ReadBytes(Content("sub/dir/nested.txt")));
}

TEST_F(ArchiveEngine, RefusesMalformedRequestsAndDoesNothing) {
  const char* nullName[] = {"hello.txt", nullptr};
  struct Case {
    const char* name;
    void (*spoil)(UnzExtractRequest&, const char**);
    bool nullRequest;
  };
  // Each case starts from a valid request and spoils one thing; every one must return 0, report
  // BAD_REQUEST, give a message and write nothing.
  const std::vector<Case> cases = {
      {"no request", [](UnzExtractRequest&, const char**) {}, true},
      {"size of another version", [](UnzExtractRequest& r, const char**) { r.structSize -= 8; }, false},
      {"no archive", [](UnzExtractRequest& r, const char**) { r.archivePath = nullptr; }, false},
      {"no folder", [](UnzExtractRequest& r, const char**) { r.folder = nullptr; }, false},
      {"no names but a count", [](UnzExtractRequest& r, const char**) { r.names = nullptr; }, false},
      {"a null name",
       [](UnzExtractRequest& r, const char** names) {
         // With count 2 the engine reaches the nullptr after hello.txt in nullName.
         r.names = names;
         r.nameCount = 2;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnzExtractRequest request = Request("deflated.zip", {"hello.txt"});
    c.spoil(request, nullName);
    int status = -1;
    char message[256] = "";
    EXPECT_EQ(extract(c.nullRequest ? nullptr : &request, &status, message, sizeof message), 0);
    EXPECT_EQ(status, UNZ_STATUS_BAD_REQUEST);
    EXPECT_GT(std::strlen(message), 0u);
    EXPECT_TRUE(out.Entries().empty());
  }
}

TEST_F(ArchiveEngine, CutsTheMessageToItsBuffer) {
  UnzExtractRequest request = Request("no-such-archive.zip", {"hello.txt"});
  int status = -1;
  char full[1024];
  EXPECT_EQ(extract(&request, &status, full, sizeof full), 0);
  EXPECT_EQ(status, UNZ_STATUS_ARCHIVE_ERROR);
  ASSERT_GT(std::strlen(full), 20u);

  // An 8-byte buffer gets the first 7 characters of the full message plus the terminator; status
  // may be null.
  char small[8];
  std::memset(small, 'x', sizeof small);
  extract(&request, nullptr, small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(full, 7));

  // With room for one byte only the terminator fits.
  char one = 'x';
  extract(&request, nullptr, &one, 1);
  EXPECT_EQ(one, '\0');

  // A size of 0 leaves the buffer untouched, and a null buffer is accepted whatever size is given.
  char untouched = 'x';
  extract(&request, &status, &untouched, 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(extract(&request, nullptr, nullptr, 100), 0);
}

// With several failures the status is the most serious one and the message names the entry it
// concerns.
TEST_F(ArchiveEngine, ReportsTheMostSeriousFailure) {
  struct Case {
    const char* name;
    std::vector<const char*> names;
    bool folderMissing;
    int extracted;
    int status;
    const char* mentioned;
  };
  const std::vector<Case> cases = {
      {"one entry absent",
       {"hello.txt", "absent.cry", "big.txt"},
       false,
       2,
       UNZ_STATUS_ENTRY_MISSING,
       "absent.cry"},
      {"absent and unwritable", {"absent.cry", "hello.txt"}, true, 0, UNZ_STATUS_WRITE_ERROR, "hello.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    UnzExtractRequest request = Request("deflated.zip", c.names);
    // The subfolder is never created, so every write fails; in the second case WRITE_ERROR for
    // hello.txt outranks the missing absent.cry.
    const std::string target = c.folderMissing ? folder / "absent" : folder.Path();
    request.folder = target.c_str();
    int status = -1;
    char message[512] = "";
    EXPECT_EQ(extract(&request, &status, message, sizeof message), c.extracted);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(std::string(message).find(c.mentioned), std::string::npos) << message;
  }
}

TEST_F(ArchiveEngine, KeepsExistingFilesWhenOverwriteIsOff) {
  test_support::WriteBytes(out / "hello.txt", "an older file");
  UnzExtractRequest request = Request("deflated.zip", {"hello.txt", "empty.txt"});
  request.overwrite = 0;
  int status = -1;
  // The kept hello.txt is not counted and is no failure: only empty.txt is written, so 1 with
  // status OK.
  EXPECT_EQ(extract(&request, &status, nullptr, 0), 1);
  EXPECT_EQ(status, UNZ_STATUS_OK);
  EXPECT_EQ(ReadBytes(out / "hello.txt"), "an older file");
}

TEST_F(ArchiveEngine, CallsBackBeforeEachEntryAndAfterEachChunk) {
  UnzExtractRequest request = Request("deflated.zip", {"hello.txt", "big.txt"});
  struct Calls {
    int count = 0;
  } calls;
  // A captureless lambda converts to the plain function pointer the C interface takes; context
  // carries the counter back.
  request.callback = [](void* context) { ++static_cast<Calls*>(context)->count; };
  request.context = &calls;
  EXPECT_EQ(extract(&request, nullptr, nullptr, 0), 2);
  // Two entries; one chunk of hello.txt, four of big.txt's 200000 bytes.
  EXPECT_GE(calls.count, 2 + 1 + 4);
}

// Streaming: the entry's bytes go to the receiver, no file is written, and
// the result says whether the entry checked out.
TEST_F(ArchiveEngine, StreamsAnEntryToItsReceiver) {
  // Gathers the streamed bytes and counts the pieces handed over.
  struct Received {
    std::string bytes;
    int stopAfter = -1;  // pieces to take before asking to stop; -1: all
    int pieces = 0;
  };
  struct Case {
    const char* name;
    const char* archive;
    const char* entry;
    const char* password;
    int stopAfter;
    int result;
    int status;
  };
  const std::vector<Case> cases = {
      {"deflated", "deflated.zip", "big.txt", kPassword.c_str(), -1, 1, UNZ_STATUS_OK},
      {"stored", "stored.zip", "hello.txt", kPassword.c_str(), -1, 1, UNZ_STATUS_OK},
      {"empty", "plain.zip", "empty.txt", "", -1, 1, UNZ_STATUS_OK},
      {"receiver stops", "deflated.zip", "big.txt", kPassword.c_str(), 1, 0, UNZ_STATUS_WRITE_ERROR},
      {"absent entry", "deflated.zip", "vur2t.cry", kPassword.c_str(), -1, 0, UNZ_STATUS_ENTRY_MISSING},
      {"archive missing", "missing.zip", "hello.txt", kPassword.c_str(), -1, 0, UNZ_STATUS_ARCHIVE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = Fixture(c.archive);
    Received received;
    received.stopAfter = c.stopAfter;
    UnzStreamRequest request{};
    request.structSize = sizeof request;
    request.archivePath = archive.c_str();
    request.password = c.password;
    request.name = c.entry;
    // A nonzero return asks the engine to stop. With stopAfter 1 the first piece returns 1, and
    // extractStream then gives 0 with WRITE_ERROR; with -1 the count never matches, so all pieces
    // are taken.
    request.receiver = [](void* context, const void* data, size_t size) {
      auto* r = static_cast<Received*>(context);
      r->bytes.append(static_cast<const char*>(data), size);
      return ++r->pieces == r->stopAfter ? 1 : 0;
    };
    request.context = &received;
    int status = -1;
    EXPECT_EQ(extractStream(&request, &status, nullptr, 0), c.result);
    EXPECT_EQ(status, c.status);
    // Only complete streams are compared with the content file; a stopped stream holds a partial
    // piece.
    if (c.result == 1) EXPECT_EQ(received.bytes, ReadBytes(Content(c.entry)));
    // Streaming never writes into out.
    EXPECT_TRUE(out.Entries().empty());
  }

  UnzStreamRequest noReceiver{};
  noReceiver.structSize = sizeof noReceiver;
  noReceiver.archivePath = "x.zip";
  noReceiver.name = "x";
  int status = -1;
  // The missing receiver alone decides: the status is BAD_REQUEST, not ARCHIVE_ERROR, though x.zip
  // is no fixture.
  EXPECT_EQ(extractStream(&noReceiver, &status, nullptr, 0), 0);
  EXPECT_EQ(status, UNZ_STATUS_BAD_REQUEST);
}

}  // namespace
