#pragma once
// The archive component of the wizard: lists the install package, extracts
// named entries through the unzip engine that it loads for each extraction
// and copies single files.
//
// Nothing is thrown to the caller. The component's own failures (archive
// missing or unreadable, engine not loadable, engine error) are told, in its
// own words naming the failure, to the report it is given (the wizard shows
// them in a plain box), and the call ends with a zero count. While it
// extracts or copies it calls the report often, so that the window behind it
// keeps answering.
#include <cstddef>
#include <functional>
#include <memory>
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

// Whoever drives the component: hears of its own failures and keeps its
// window answering. Neither call may throw.
class TZipReport {
 public:
  virtual ~TZipReport() = default;
  // One of the component's own failures, told before the call returns.
  virtual void ComponentFailure(const std::string& text) = 0;
  // Called every few milliseconds of work at most; cheap when called often.
  virtual void KeepResponsive() = 0;
};

class TZipBuilder {
 public:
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
  // Without a report the component's failures show only as zero counts.
  explicit TZipBuilder(std::string zipFileName = {}, TZipReport* report = nullptr);
  TZipBuilder(const TZipBuilder&) = delete;
  TZipBuilder& operator=(const TZipBuilder&) = delete;

  // The archive. Setting a name lists its central directory at once (an
  // empty name just clears the listing).
  void SetZipFileName(const std::string& name);
  const std::string& ZipFileName() const { return zipFileName_; }

  // Where the component reports; returns the report it had before.
  TZipReport* SetReport(TZipReport* report);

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
  // The engine's file name in DLLDirectory; the program that ships the
  // engine names it.
  std::string EngineFileName;

  // Lists the archive's central directory again; returns GetCount().
  int List();
  // The number of entries listed; 0 when the archive is missing or unreadable.
  int GetCount() const { return count_; }

  // Extracts the entries named in FSpecArgs into ExtrBaseDir. The engine is
  // loaded for this call and freed before it returns (unless an EngineHold
  // keeps it). Nothing is extracted when FSpecArgs is empty.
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

  // Keeps the engine loaded, once an extraction has loaded it, for as long
  // as the hold lives: a run of many extractions loads it once. The engine
  // is freed when the hold ends, so that its file is not in use afterwards.
  class EngineHold {
   public:
    explicit EngineHold(TZipBuilder& zip) : zip_(zip) { ++zip_.holds_; }
    ~EngineHold() {
      if (--zip_.holds_ == 0) zip_.held_.reset();
    }
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;

   private:
    TZipBuilder& zip_;
  };

 private:
  std::string EnginePath() const;
  void Report(const std::string& text) const noexcept;
  void LetMessagesThrough() const noexcept;
  // Checks archive and folder settings and loads the engine (or takes the
  // held one); reports and returns none when it cannot be used.
  struct Engine;
  std::shared_ptr<const Engine> LoadEngine(bool needsFolder);

  std::string zipFileName_;
  TZipReport* report_ = nullptr;
  int count_ = 0;
  int extracted_ = 0;
  int holds_ = 0;                       // EngineHolds alive
  std::shared_ptr<const Engine> held_;  // the engine they keep, once loaded
};
