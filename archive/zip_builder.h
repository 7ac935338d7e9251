#pragma once
// The archive component of the wizard: lists the install package, extracts
// named entries through the unzip engine UnzDll.dll and copies single files.
//
// Nothing is thrown to the caller. The component's own failures (archive
// missing or unreadable, engine not loadable, engine error) are shown in a
// plain box (ShowMessage) naming the failure, and the call ends with a zero
// count. While it extracts or copies, the component lets pending window
// messages through (Application().ProcessMessages()).
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Options of Extract.
enum TExtrOpt {
  ExtrOverWrite,  // replace an existing file of an entry's name without asking
};

// A set of TExtrOpt: Options << ExtrOverWrite adds, >> removes.
class TExtrOptions {
 public:
  TExtrOptions& operator<<(TExtrOpt option) {
    bits_ |= Bit(option);
    return *this;
  }
  bool Contains(TExtrOpt option) const { return (bits_ & Bit(option)) != 0; }
  void Clear() { bits_ = 0; }

 private:
  static unsigned Bit(TExtrOpt option) { return 1u << static_cast<unsigned>(option); }
  unsigned bits_ = 0;
};

class TZipBuilder {
 public:
  // The name of the engine file, looked for in DLLDirectory only.
  static constexpr const char* kEngineFileName = "UnzDll.dll";

  // Results of CopyFileA.
  enum CopyResult {
    CopyOk = 0,
    CopySourceUnreadable = -1,      // the source cannot be opened
    CopySameFile = -2,              // source and destination are one file
    CopyDestinationFolder = -3,     // the destination is a folder
    CopyDestinationKept = -4,       // an existing destination could not be removed
    CopyDestinationUncreated = -5,  // the destination cannot be created
    CopyReadFailed = -6,
    CopyWriteFailed = -7,
    CopyTimeNotSet = -8,  // the modification time could not be given
  };

  // `zipFileName` is stored without listing, as a window description names
  // the archive before the program knows its folder.
  explicit TZipBuilder(std::string zipFileName = {});
  TZipBuilder(const TZipBuilder&) = delete;
  TZipBuilder& operator=(const TZipBuilder&) = delete;

  // The archive. Setting a name lists its central directory at once (an
  // empty name just clears the listing).
  void SetZipFileName(const std::string& name);
  const std::string& ZipFileName() const { return zipFileName_; }

  // Password of the encrypted entries.
  std::string Password;
  // Scratch folder of the caller. Extraction needs none: each entry is
  // written to a temporary file beside its final name and renamed.
  std::string TempDir;
  // Folder that receives extracted files. Stored folder names are dropped.
  std::string ExtrBaseDir;
  TExtrOptions ExtrOptions;
  // Entry names for Extract (the stored names, letter case and '/' or '\\'
  // not counting).
  std::vector<std::string> FSpecArgs;
  // Folder of the unzip engine; initially the running program's folder. The
  // engine is loaded from here by full path, never through the library
  // search path; an empty value means the running program's folder too.
  std::string DLLDirectory;

  // Lists the archive's central directory again; returns GetCount().
  int List();
  // The number of entries listed; 0 when the archive is missing or unreadable.
  int GetCount() const { return count_; }

  // Extracts the entries named in FSpecArgs into ExtrBaseDir. The engine is
  // loaded for this call and freed before it returns. Nothing is extracted
  // when FSpecArgs is empty.
  void Extract();
  // The number of files the last Extract wrote: 0 when the entry is absent,
  // the password wrong or the engine missing.
  int ExtractedCount() const { return extracted_; }

  // Receives the bytes of the entry that ExtractStream reads, in order.
  using EntryReceiver = std::function<void(const void* data, std::size_t size)>;
  // Reads the entry `entryName` through the engine and hands its bytes to
  // `receive` as they are read, writing no file. Pending window messages go
  // through meanwhile, as during Extract. ExtractedCount() is then 1 when
  // the entry was read to its end and its size and CRC checked out, else 0;
  // the component's own failures are reported as for Extract. What `receive`
  // throws stops the reading and passes out of ExtractStream once the engine
  // has returned.
  void ExtractStream(const std::string& entryName, const EntryReceiver& receive);

  // Copies a file byte for byte in 8192-byte chunks and gives the copy the
  // source's modification time. An existing destination is first deleted to
  // the Recycle Bin without asking; a failed copy is deleted. Returns CopyOk
  // or a negative CopyResult. Shows no box.
  // Named as the component's users know it. It shares its name with the
  // system's own CopyFileA, which callers of both reach as ::CopyFileA.
  int CopyFileA(const std::string& from, const std::string& to);

 private:
  std::string EnginePath() const;
  // Checks archive and folder settings and loads the engine; reports and
  // returns an empty module when it cannot be used.
  struct Engine;
  bool LoadEngine(Engine& engine, bool needsFolder);

  std::string zipFileName_;
  int count_ = 0;
  int extracted_ = 0;
};
