#include "archive/zip_builder.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <utility>

#include "classlib/application.h"
#include "classlib/dialogs.h"
#include "classlib/files.h"
#include "classlib/handles.h"
#include "classlib/libraries.h"
#include "engine/unzdll.h"
#include "package/file_ops.h"
#include "package/zip_reader.h"

namespace {

// Chunk of CopyFileA; pending messages are let through after each one.
constexpr DWORD kCopyChunkSize = 8192;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

using package::FullPath;
using package::JoinPath;

// Shows one of the component's own failures. Never throws.
void Report(const std::string& text) noexcept {
  try {
    ShowMessage(text);
  } catch (...) {
    // A box that cannot be shown leaves the zero count as the only sign.
  }
}

// Lets the window repaint and answer input while the component works, every
// few milliseconds. An exception from a message handler goes to the
// application's exception box here: it must not unwind through the engine.
void LetMessagesThrough() noexcept {
  try {
    Application().ProcessMessagesWhenDue();
  } catch (...) {
    try {
      Application().HandleException(std::current_exception());
    } catch (...) {
    }
  }
}

void OnEngineCallback(void* /*context*/) { LetMessagesThrough(); }

// Whether two open files are one file on the disk, however each was named.
bool SameFileOnDisk(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!GetFileInformationByHandle(a, &x) || !GetFileInformationByHandle(b, &y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Deletes a file to the Recycle Bin, silently; true when it is gone.
bool DeleteToRecycleBin(const std::string& path) {
  // The shell wants a full path (to keep it undoable) in a list ending in
  // two NULs.
  std::string list = FullPath(path);
  list.append(2, '\0');
  SHFILEOPSTRUCTA operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  int result = SHFileOperationA(&operation);
  return result == 0 && !operation.fAnyOperationsAborted &&
         GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// The destination of a copy in progress: deleted unless the copy finished.
class PartialCopy {
 public:
  explicit PartialCopy(std::string path) : path_(std::move(path)) {}
  PartialCopy(const PartialCopy&) = delete;
  PartialCopy& operator=(const PartialCopy&) = delete;
  ~PartialCopy() {
    file.reset();
    if (!finished_) DeleteFileA(path_.c_str());
  }
  void Finished() { finished_ = true; }

  win::FileHandle file;

 private:
  std::string path_;
  bool finished_ = false;
};

int CopyBytes(const std::string& from, const std::string& to) {
  win::FileHandle source(CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  FILETIME modified;
  if (!source || !GetFileTime(source.get(), nullptr, nullptr, &modified))
    return TZipBuilder::CopySourceUnreadable;

  const DWORD attributes = GetFileAttributesA(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TZipBuilder::CopyDestinationFolder;
    // Deleting the destination first would delete the source with it.
    win::FileHandle existing(CreateFileA(to.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing && SameFileOnDisk(source.get(), existing.get())) return TZipBuilder::CopySameFile;
    existing.reset();
    if (!DeleteToRecycleBin(to)) return TZipBuilder::CopyDestinationKept;
  }

  // CREATE_NEW: a file that is not ours is never written over, nor deleted
  // by the clean-up of a failed copy.
  win::FileHandle created(
      CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created) return TZipBuilder::CopyDestinationUncreated;
  PartialCopy destination(to);
  destination.file = std::move(created);

  char buffer[kCopyChunkSize];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source.get(), buffer, kCopyChunkSize, &read, nullptr)) return TZipBuilder::CopyReadFailed;
    if (read == 0) break;
    DWORD written = 0;
    if (!WriteFile(destination.file.get(), buffer, read, &written, nullptr) || written != read) {
      return TZipBuilder::CopyWriteFailed;
    }
    LetMessagesThrough();
  }
  if (!SetFileTime(destination.file.get(), nullptr, nullptr, &modified)) return TZipBuilder::CopyTimeNotSet;
  if (!CloseHandle(destination.file.release())) return TZipBuilder::CopyWriteFailed;
  destination.Finished();
  return TZipBuilder::CopyOk;
}

}  // namespace

TZipBuilder::TZipBuilder(std::string zipFileName)
    : DLLDirectory(ProgramFolder()), zipFileName_(std::move(zipFileName)) {}

void TZipBuilder::SetZipFileName(const std::string& name) {
  zipFileName_ = name;
  List();
}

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

std::string TZipBuilder::EnginePath() const {
  const std::string folder = DLLDirectory.empty() ? ProgramFolder() : DLLDirectory;
  return FullPath(JoinPath(folder, kEngineFileName));
}

struct TZipBuilder::Engine {
  win::Module module;
  UnzExtractFunction extract = nullptr;
  UnzExtractStreamFunction extractStream = nullptr;
};

bool TZipBuilder::LoadEngine(Engine& engine, bool needsFolder) {
  if (zipFileName_.empty()) {
    Report("No archive has been chosen to extract from.");
    return false;
  }
  if (needsFolder && ExtrBaseDir.empty()) {
    Report("No folder to extract into has been given.");
    return false;
  }

  // By full path only: a DLL of this name in the current folder or on the
  // PATH must never be loaded in the engine's place.
  const std::string enginePath = EnginePath();
  engine.module.reset(LoadLibraryExA(enginePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!engine.module) {
    const DWORD error = GetLastError();
    Report("The unzip engine " + Quoted(enginePath) + " cannot be loaded (error " + std::to_string(error) +
           ").");
    return false;
  }
  auto version = reinterpret_cast<UnzEngineVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine.module.get(), UNZ_ENGINE_VERSION_EXPORT)));
  engine.extract = reinterpret_cast<UnzExtractFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine.module.get(), UNZ_EXTRACT_EXPORT)));
  engine.extractStream = reinterpret_cast<UnzExtractStreamFunction>(
      reinterpret_cast<void*>(GetProcAddress(engine.module.get(), UNZ_EXTRACT_STREAM_EXPORT)));
  if (version == nullptr || engine.extract == nullptr || engine.extractStream == nullptr ||
      version() != UNZ_ENGINE_VERSION) {
    Report("The unzip engine " + Quoted(enginePath) + " is not one this program can use.");
    return false;
  }
  return true;
}

namespace {

// An absent entry and a password that does not fit are told by the count
// alone; the caller reports them.
void ReportEngineFailure(int status, const char* message) {
  if (status != UNZ_STATUS_OK && status != UNZ_STATUS_ENTRY_MISSING && status != UNZ_STATUS_WRONG_PASSWORD) {
    Report(message[0] != '\0' ? std::string(message) : "The unzip engine failed.");
  }
}

// What ExtractStream's engine call hands back to the receiver.
struct StreamContext {
  const TZipBuilder::EntryReceiver* receive;
  std::exception_ptr error;  // what the receiver threw; it stopped the engine
};

int OnEngineData(void* context, const void* data, std::size_t size) {
  auto* stream = static_cast<StreamContext*>(context);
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
    Engine engine;
    if (!LoadEngine(engine, true)) return;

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
    request.callback = OnEngineCallback;
    request.context = nullptr;

    int status = UNZ_STATUS_OK;
    char message[1024] = "";
    int count = engine.extract(&request, &status, message, sizeof message);
    extracted_ = std::max(count, 0);
    ReportEngineFailure(status, message);
  } catch (const std::exception& error) {
    Report(error.what());
  }
}

void TZipBuilder::ExtractStream(const std::string& entryName, const EntryReceiver& receive) {
  extracted_ = 0;
  StreamContext context{&receive, nullptr};
  try {
    Engine engine;
    if (!LoadEngine(engine, false)) return;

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
    const int read = engine.extractStream(&request, &status, message, sizeof message);
    extracted_ = read == 1 ? 1 : 0;
    if (!context.error) ReportEngineFailure(status, message);
  } catch (const std::exception& error) {
    Report(error.what());
  }
  if (context.error) std::rethrow_exception(context.error);
}

int TZipBuilder::CopyFileA(const std::string& from, const std::string& to) {
  try {
    return CopyBytes(from, to);
  } catch (...) {
    return CopyWriteFailed;
  }
}
