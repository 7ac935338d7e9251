/*
 * Lists and extracts the install package. A reader counts the archive's entries whenever the
 * archive name is set. An unzip engine library, loaded by full path, extracts either into
 * ExtrBaseDir or one entry at a time to a receiver. CopyFileA copies files and returns status
 * codes. Failures do not leave the component as exceptions; the only one that does is what a
 * stream receiver throws. Each failure goes as text to the optional TZipReport, and callers tell
 * success by the counts count_ and extracted_. The engine is loaded on each call and kept in held_
 * only while holds_ is above zero; calls with the same path reuse it.
 */
#include "archive/zip_builder.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <utility>

#include "engine/unzdll.h"
#include "package/file_ops.h"
#include "package/zip_reader.h"
#include "platform/files.h"
#include "platform/handles.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

using package::FullPath;
using package::JoinPath;

// Checks run in order, and each ends the copy before anything is written. A missing source gives
// CopySourceUnreadable. A folder at the destination gives CopyDestinationFolder. The same file
// under both names gives CopySameFile. An existing file that cannot be moved to the recycle bin
// gives CopyDestinationKept. Only then is the destination created and filled, and its modification
// time is taken from the source.
int CopyBytes(const std::string& from, const std::string& to, const std::function<void()>& afterChunk) {
  package::File source = package::File::OpenRead(from);
  if (!source.IsOpen()) return TZipBuilder::CopySourceUnreadable;
  if (package::NameTaken(to)) {
    if (package::FolderExists(to)) return TZipBuilder::CopyDestinationFolder;
    // Deleting the destination first would delete the source with it.
    if (package::SameFile(from, to)) return TZipBuilder::CopySameFile;
    if (!package::DeleteToRecycleBin(to)) return TZipBuilder::CopyDestinationKept;
  }
  // Made new: a file that is not ours is never written over, nor deleted
  // by the clean-up of a failed copy.
  package::File copy = package::File::CreateNewForWriting(to);
  if (!copy.IsOpen()) return TZipBuilder::CopyDestinationUncreated;
  int result = TZipBuilder::CopyOk;
  if (!package::CopyContent(source, copy, afterChunk))
    result = source.Failed() ? TZipBuilder::CopyReadFailed : TZipBuilder::CopyWriteFailed;
  else if (!copy.TakeModificationTime(source))
    result = TZipBuilder::CopyTimeNotSet;
  if (result != TZipBuilder::CopyOk) {
    copy.Delete();
    return result;
  }
  return copy.Close() ? TZipBuilder::CopyOk : TZipBuilder::CopyWriteFailed;
}

}  // namespace

// An empty DLLDirectory is also treated as the program's folder by EnginePath.
TZipBuilder::TZipBuilder(std::string zipFileName, TZipReport* report)
    : DLLDirectory(ProgramFolder()), zipFileName_(std::move(zipFileName)), report_(report) {}

// Returns the report set before, so a caller can put it back.
TZipReport* TZipBuilder::SetReport(TZipReport* report) { return std::exchange(report_, report); }

// The report must not throw; nothing it throws may unwind through the engine.
void TZipBuilder::Report(const std::string& text) const noexcept {
  try {
    if (report_) report_->ComponentFailure(text);
  } catch (...) {
  }
}

void TZipBuilder::LetMessagesThrough() const noexcept {
  try {
    if (report_) report_->KeepResponsive();
  } catch (...) {
  }
}

// Listing right away keeps count_ in step with the new name; the wizard relies on this when it
// points the component at the package at start-up.
void TZipBuilder::SetZipFileName(const std::string& name) {
  zipFileName_ = name;
  List();
}

// An empty name gives 0 without a report, and a reader that throws is reported and leaves 0. The
// count is capped at INT_MAX, so an entry list larger than int can hold still fits in count_.
int TZipBuilder::List() {
  count_ = 0;
  try {
    if (zipFileName_.empty()) return 0;
    package::ZipReader archive(zipFileName_);
    count_ = static_cast<int>(std::min<std::size_t>(archive.EntryNames().size(), INT_MAX));
  } catch (const std::exception& error) {
    Report(error.what());
  }
  return count_;
}

// FullPath makes the result absolute, so the engine is never found through a relative name.
std::string TZipBuilder::EnginePath() const {
  const std::string folder = DLLDirectory.empty() ? ProgramFolder() : DLLDirectory;
  return FullPath(JoinPath(folder, EngineFileName));
}

// The module member owns the loaded library. Because callers hold the Engine through a shared_ptr,
// the library stays loaded until the last call using it has returned, even if held_ is replaced
// meanwhile.
struct TZipBuilder::Engine {
  std::string path;
  win::Module module;
  UnzExtractFunction extract = nullptr;
  UnzExtractStreamFunction extractStream = nullptr;
};

// Each missing setting is reported in its own words and yields null. The folder is checked only
// for Extract, since ExtractStream writes nowhere.
std::shared_ptr<const TZipBuilder::Engine> TZipBuilder::LoadEngine(bool needsFolder) {
  if (zipFileName_.empty()) {
    Report("No archive has been chosen to extract from.");
    return nullptr;
  }
  if (needsFolder && ExtrBaseDir.empty()) {
    Report("No folder to extract into has been given.");
    return nullptr;
  }
  if (EngineFileName.empty()) {
    Report("No unzip engine has been named.");
    return nullptr;
  }

  // By full path only: a DLL of this name in the current folder or on the
  // PATH must never be loaded in the engine's place.
  const std::string enginePath = EnginePath();
  if (held_ && held_->path == enginePath) return held_;
  auto engine = std::make_shared<Engine>();
  engine->path = enginePath;
  // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows search the engine's own
  // folder first for the libraries the engine itself needs.
  engine->module.reset(LoadLibraryExA(enginePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!engine->module) {
    const DWORD error = GetLastError();
    Report("The unzip engine " + Quoted(enginePath) + " cannot be loaded (error " + std::to_string(error) +
           ").");
    return nullptr;
  }
  auto version = reinterpret_cast<UnzEngineVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine->module.get(), UNZ_ENGINE_VERSION_EXPORT)));
  engine->extract = reinterpret_cast<UnzExtractFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine->module.get(), UNZ_EXTRACT_EXPORT)));
  engine->extractStream = reinterpret_cast<UnzExtractStreamFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine->module.get(), UNZ_EXTRACT_STREAM_EXPORT)));
  // All three exports must be present and the version must match. When this returns null, the last
  // owner of engine goes away and the library is unloaded again.
  if (version == nullptr || engine->extract == nullptr || engine->extractStream == nullptr ||
      version() != UNZ_ENGINE_VERSION) {
    Report("The unzip engine " + Quoted(enginePath) + " is not one this program can use.");
    return nullptr;
  }
  if (holds_ > 0) held_ = engine;
  return engine;
}

namespace {

// An absent entry and a password that does not fit are told by the count
// alone; the caller reports them.
bool IsComponentFailure(int status) {
  return status != UNZ_STATUS_OK && status != UNZ_STATUS_ENTRY_MISSING && status != UNZ_STATUS_WRONG_PASSWORD;
}

// An engine that leaves its message buffer empty still produces a readable report.
std::string EngineFailureText(const char* message) {
  return message[0] != '\0' ? std::string(message) : "The unzip engine failed.";
}

// What the engine hands back to its call-backs: the component's report, and
// for ExtractStream the receiver.
struct EngineContext {
  TZipReport* report;
  const TZipBuilder::EntryReceiver* receive = nullptr;
  std::exception_ptr error;  // what the receiver threw; it stopped the engine
};

// The engine calls back often while it works: the window keeps answering.
void OnEngineCallback(void* context) {
  try {
    if (TZipReport* report = static_cast<EngineContext*>(context)->report) report->KeepResponsive();
  } catch (...) {
  }
}

// Returns 0 so the engine goes on, or 1 so it stops. In that case the receiver's exception is kept
// for ExtractStream to rethrow once the engine has returned.
int OnEngineData(void* context, const void* data, std::size_t size) {
  auto* stream = static_cast<EngineContext*>(context);
  try {
    (*stream->receive)(data, size);
    return 0;
  } catch (...) {
    // Nothing may unwind through the engine.
    stream->error = std::current_exception();
    return 1;
  }
}

}  // namespace

void TZipBuilder::Extract() {
  extracted_ = 0;
  try {
    if (FSpecArgs.empty()) return;
    const std::shared_ptr<const Engine> engine = LoadEngine(true);
    if (!engine) return;

    // The pointers borrow FSpecArgs' strings, which must stay unchanged until the engine returns.
    std::vector<const char*> names;
    names.reserve(FSpecArgs.size());
    for (const std::string& name : FSpecArgs) names.push_back(name.c_str());
    UnzExtractRequest request{};
    request.structSize = sizeof request;
    request.archivePath = zipFileName_.c_str();
    request.password = Password.c_str();
    request.folder = ExtrBaseDir.c_str();
    request.names = names.data();
    request.nameCount = names.size();
    request.overwrite = ExtrOptions.Contains(ExtrOverWrite) ? 1 : 0;
    EngineContext context{report_, nullptr, nullptr};
    request.callback = OnEngineCallback;
    request.context = &context;

    int status = UNZ_STATUS_OK;
    char message[1024] = "";
    int count = engine->extract(&request, &status, message, sizeof message);
    // A negative count from the engine is stored as 0 extracted.
    extracted_ = std::max(count, 0);
    if (IsComponentFailure(status)) Report(EngineFailureText(message));
  } catch (const std::exception& error) {
    Report(error.what());
  }
}

void TZipBuilder::ExtractStream(const std::string& entryName, const EntryReceiver& receive) {
  extracted_ = 0;
  // Declared outside the try block, so the receiver's exception is still there to be rethrown
  // after the engine's failure reports.
  EngineContext context{report_, &receive, nullptr};
  try {
    const std::shared_ptr<const Engine> engine = LoadEngine(false);
    if (!engine) return;

    UnzStreamRequest request{};
    request.structSize = sizeof request;
    request.archivePath = zipFileName_.c_str();
    request.password = Password.c_str();
    request.name = entryName.c_str();
    request.receiver = OnEngineData;
    request.callback = OnEngineCallback;
    request.context = &context;

    int status = UNZ_STATUS_OK;
    char message[1024] = "";
    const int read = engine->extractStream(&request, &status, message, sizeof message);
    // Only a return of exactly 1, meaning one entry read, counts as extracted.
    extracted_ = read == 1 ? 1 : 0;
    // When the receiver stopped the engine, its exception is what the caller sees, not the
    // engine's resulting status.
    if (!context.error && IsComponentFailure(status)) Report(EngineFailureText(message));
  } catch (const std::exception& error) {
    Report(error.what());
  }
  if (context.error) std::rethrow_exception(context.error);
}

// Any exception from the copy is returned as CopyWriteFailed, so callers only ever see a status
// code.
int TZipBuilder::CopyFileA(const std::string& from, const std::string& to) {
  try {
    return CopyBytes(from, to, [this] { LetMessagesThrough(); });
  } catch (...) {
    return CopyWriteFailed;
  }
}
