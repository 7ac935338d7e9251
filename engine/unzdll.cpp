// The unzip engine: the plain C face of the ZIP reader, loaded at run time by
// the archive component.
#include "engine/unzdll.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "package/zip_reader.h"

namespace {

// Maps an error kind of the reader onto the status scale; the last return counts a kind outside
// the listed cases as an entry error.
int StatusOf(package::ZipErrorKind kind) {
  using package::ZipErrorKind;
  switch (kind) {
    case ZipErrorKind::ArchiveMissing:
    case ZipErrorKind::ArchiveDamaged:
      return UNZ_STATUS_ARCHIVE_ERROR;
    case ZipErrorKind::EntryMissing:
      return UNZ_STATUS_ENTRY_MISSING;
    case ZipErrorKind::WrongPassword:
      return UNZ_STATUS_WRONG_PASSWORD;
    case ZipErrorKind::UnsafeEntryName:
    case ZipErrorKind::UnsupportedEntry:
    case ZipErrorKind::EntryDamaged:
      return UNZ_STATUS_ENTRY_ERROR;
    case ZipErrorKind::WriteFailed:
      return UNZ_STATUS_WRITE_ERROR;
  }
  return UNZ_STATUS_ENTRY_ERROR;
}

// The most serious failure met so far.
class Outcome {
 public:
  void Note(int status, const char* text) noexcept {
    // Only a strictly more serious status replaces the one held, so with equal statuses the first
    // text stays: Note(1, a), Note(3, b), Note(3, c) reports 3 with b.
    if (status <= status_) return;
    status_ = status;
    try {
      text_ = text;
    } catch (...) {
      text_.clear();  // out of memory: the status alone tells it
    }
  }
  void Note(int status, const std::string& text) noexcept { Note(status, text.c_str()); }
  int status() const { return status_; }

  // Copies at most messageSize - 1 bytes and always ends them with NUL: a 10-byte text into a
  // 4-byte buffer gives its first 3 bytes. With no failure noted, the message is empty.
  void Report(int* status, char* message, std::size_t messageSize) const noexcept {
    if (status != nullptr) *status = status_;
    if (message != nullptr && messageSize > 0) {
      std::size_t length = std::min(text_.size(), messageSize - 1);
      std::memcpy(message, text_.data(), length);
      message[length] = '\0';
    }
  }

 private:
  int status_ = UNZ_STATUS_OK;
  std::string text_;
};

template <typename Request>
void Tell(const Request& request) {
  if (request.callback != nullptr) request.callback(request.context);
}

// Every name is checked before the archive is opened, so a bad request does nothing. Failing to
// open the archive ends the request, but a failure on one name is only noted and the loop goes on
// with the next. `extracted` grows only when ExtractEntry returns true.
void Extract(const UnzExtractRequest& request, Outcome& outcome, int& extracted) {
  if (request.archivePath == nullptr || request.folder == nullptr ||
      (request.names == nullptr && request.nameCount > 0)) {
    outcome.Note(UNZ_STATUS_BAD_REQUEST,
                 "The request to the unzip engine lacks the archive, the folder or the names.");
    return;
  }
  for (std::size_t i = 0; i < request.nameCount; ++i) {
    if (request.names[i] == nullptr) {
      outcome.Note(UNZ_STATUS_BAD_REQUEST, "The request to the unzip engine holds an empty name.");
      return;
    }
  }
  const std::string password = request.password != nullptr ? request.password : "";
  const auto existing = request.overwrite != 0 ? package::ExistingFile::Replace : package::ExistingFile::Keep;

  // The callback runs once before the archive is opened, again before each entry, and after each
  // chunk through the progress lambda.
  Tell(request);
  std::optional<package::ZipReader> archive;
  try {
    archive.emplace(request.archivePath);
  } catch (const package::ZipError& error) {
    outcome.Note(StatusOf(error.kind()), error.what());
    return;
  }
  for (std::size_t i = 0; i < request.nameCount; ++i) {
    Tell(request);
    try {
      if (archive->ExtractEntry(request.names[i], password, request.folder, existing,
                                [&](std::uint64_t, std::uint64_t) { Tell(request); })) {
        ++extracted;
      }
    } catch (const package::ZipError& error) {
      outcome.Note(StatusOf(error.kind()), error.what());
    }
  }
}

// The receiver asked to stop; not an error of the archive.
struct ReceiverStopped {};

// Returns true only when ReadEntry finishes without throwing. A non-zero answer of the receiver
// unwinds through ReadEntry as ReceiverStopped and is reported as a write error.
bool ExtractStream(const UnzStreamRequest& request, Outcome& outcome) {
  if (request.archivePath == nullptr || request.name == nullptr || request.receiver == nullptr) {
    outcome.Note(UNZ_STATUS_BAD_REQUEST,
                 "The request to the unzip engine lacks the archive, the name or the receiver.");
    return false;
  }
  const std::string password = request.password != nullptr ? request.password : "";
  Tell(request);
  try {
    package::ZipReader archive(request.archivePath);
    archive.ReadEntry(request.name, password, [&](const char* data, std::size_t size) {
      if (request.receiver(request.context, data, size) != 0) throw ReceiverStopped{};
      Tell(request);
    });
    return true;
  } catch (const package::ZipError& error) {
    outcome.Note(StatusOf(error.kind()), error.what());
  } catch (const ReceiverStopped&) {
    outcome.Note(UNZ_STATUS_WRITE_ERROR, "The receiver of the entry stopped the extraction.");
  }
  return false;
}

// Runs one request: a request of another engine version is refused, and
// nothing thrown leaves the engine, which its caller could not catch.
template <typename Request, typename Work>
void Guarded(const Request* request, Outcome& outcome, Work work) {
  // The size check refuses a request laid out for another version before any field after
  // structSize is read.
  if (request == nullptr || request->structSize != sizeof(Request)) {
    outcome.Note(UNZ_STATUS_BAD_REQUEST, "The request to the unzip engine is not of this engine's version.");
    return;
  }
  // Whatever the work throws, out of memory included, becomes an entry error here, so no exception
  // crosses the C boundary.
  try {
    work(*request);
  } catch (const std::bad_alloc&) {
    outcome.Note(UNZ_STATUS_ENTRY_ERROR, "The unzip engine ran out of memory.");
  } catch (const std::exception& error) {
    outcome.Note(UNZ_STATUS_ENTRY_ERROR, error.what());
  } catch (...) {
    outcome.Note(UNZ_STATUS_ENTRY_ERROR, "The unzip engine failed.");
  }
}

}  // namespace

extern "C" unsigned int UnzEngineVersion(void) { return UNZ_ENGINE_VERSION; }

extern "C" int UnzExtract(const UnzExtractRequest* request, int* status, char* message, size_t messageSize) {
  Outcome outcome;
  // The count is returned even when the status reports a failure, since names before or after the
  // failing one may have been written.
  int extracted = 0;
  Guarded(request, outcome, [&](const UnzExtractRequest& r) { Extract(r, outcome, extracted); });
  outcome.Report(status, message, messageSize);
  return extracted;
}

extern "C" int UnzExtractStream(const UnzStreamRequest* request, int* status, char* message,
                                size_t messageSize) {
  Outcome outcome;
  // It starts false, so a request refused by Guarded or one that throws returns 0.
  bool read = false;
  Guarded(request, outcome, [&](const UnzStreamRequest& r) { read = ExtractStream(r, outcome); });
  outcome.Report(status, message, messageSize);
  return read ? 1 : 0;
}
