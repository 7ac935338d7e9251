#include "package/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "package/file_names.h"
#include "package/traditional_cipher.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace package {

ZipError::ZipError(ZipErrorKind kind, const std::string& message, int code)
    : PackageError(message), kind_(kind), code_(code) {}

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// General-purpose flags of an entry.
constexpr unsigned long kFlagEncrypted = 0x0001;
constexpr unsigned long kFlagDataDescriptor = 0x0008;
constexpr unsigned long kFlagStrongEncryption = 0x0040;

constexpr unsigned long kMethodStored = 0;
constexpr unsigned long kMethodDeflated = 8;

std::string Quoted(std::string_view text) {
  std::string result = "\"";
  result.append(text);
  result += '"';
  return result;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameEntryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : AsciiLower(a[i]);
    char y = b[i] == '\\' ? '/' : AsciiLower(b[i]);
    if (x != y) return false;
  }
  return true;
}

#ifndef UNZ_BUFSIZE
#error "UNZ_BUFSIZE, minizip's piece size, comes from the build (cmake/Dependencies.cmake)"
#endif

// How minizip reads an entry, which the reader follows to the byte (see
// ZipReader::Read): it takes the entry's data in pieces of UNZ_BUFSIZE, each
// read whole or not at all, and it is asked for the output in steps of half
// a piece (64 KiB). The archive file is read two pieces at a time.
constexpr std::size_t kPieceSize = UNZ_BUFSIZE;
constexpr std::size_t kStepSize = kPieceSize / 2;
constexpr std::size_t kReadSize = 2 * kPieceSize;
static_assert(kPieceSize % 2 == 0, "the output is taken in whole steps");

// The entry opened in minizip without reading its data: minizip checks the
// local header against the central directory and tells where the data
// start. Closed when this goes out of scope, so that the archive can always
// be closed afterwards.
class OpenEntry {
 public:
  OpenEntry(unzFile archive, const std::string& entryName) : archive_(archive) {
    int result = unzOpenCurrentFile3(archive_, nullptr, nullptr, 1, nullptr);
    if (result != UNZ_OK) throw CannotOpen(entryName, result);
  }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  ~OpenEntry() { unzCloseCurrentFile(archive_); }

  // Where the entry's data (its encryption header first, if any) start in
  // the archive file.
  std::uint64_t DataStart() const { return unzGetCurrentFileZStreamPos64(archive_); }

  static ZipError CannotOpen(const std::string& entryName, int code) {
    return ZipError(ZipErrorKind::EntryDamaged,
                    "The entry " + Quoted(entryName) + " cannot be opened: its local header is damaged.",
                    code);
  }

 private:
  unzFile archive_;
};

// Whether the archive file, `fileSize` bytes long, holds `size` bytes from
// `start` on.
bool Holds(std::uint64_t fileSize, std::uint64_t start, std::uint64_t size) {
  return start <= fileSize && size <= fileSize - start;
}

// The data of an entry as the archive holds them (compressed or not, after
// the encryption header), read from the archive file kReadSize at a time
// into one buffer, deciphered there in place, and handed out in minizip's
// pieces. A piece the archive file does not hold whole is not handed out, as
// minizip does not read it.
class EntryData {
 public:
  EntryData(File& file, std::uint64_t start, std::uint64_t size, std::uint64_t fileSize,
            TraditionalCipher* cipher)
      : file_(file),
        start_(start),
        size_(size),
        left_(size),
        held_(start <= fileSize ? fileSize - start : 0),
        cipher_(cipher),
        // A small entry takes no more than its own size.
        buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, size))) {}

  // Bytes not handed out yet.
  std::uint64_t Left() const { return left_; }

  // True when the next piece lies in the buffer already: a call of Next
  // that reads the archive overwrites what the pieces before pointed to.
  bool Buffered() const { return at_ < end_; }

  // The next piece: UNZ_BUFSIZE bytes, or what is left of the entry. False
  // when the archive does not hold it whole or cannot be read.
  bool Next(const unsigned char*& piece, std::size_t& size) {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, left_));
    const std::uint64_t offset = size_ - left_;
    if (size == 0 || offset > held_ || size > held_ - offset) return false;
    if (at_ == end_) {
      // Whole pieces, as far as the entry goes and the archive holds it.
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>({buffer_.size(), left_, held_ - offset}));
      if (offset == 0 && !file_.Seek(start_)) return false;
      if (file_.ReadFully(buffer_.data(), want) != want) return false;
      if (cipher_ != nullptr) cipher_->Decrypt(buffer_.data(), want);
      at_ = 0;
      end_ = want;
    }
    piece = buffer_.data() + at_;
    at_ += size;
    left_ -= size;
    return true;
  }

 private:
  File& file_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::uint64_t left_;
  std::uint64_t held_;  // bytes of the entry the archive file holds
  TraditionalCipher* cipher_;
  std::vector<unsigned char> buffer_;
  std::size_t at_ = 0;   // the next piece's place in the buffer
  std::size_t end_ = 0;  // the bytes in the buffer
};

// The entry's bytes on their way to the receiver, summed (CRC) and counted
// as they are handed over, in pieces of kChunkSize.
class Delivery {
 public:
  explicit Delivery(const ZipReceiver& receive) : receive_(receive) {}

  void Hand(const unsigned char* data, std::size_t size) {
    if (size == 0) return;
    crc_ = crc32(crc_, data, static_cast<uInt>(size));
    for (std::size_t at = 0; at < size; at += ZipReader::kChunkSize) {
      const std::size_t piece = std::min(ZipReader::kChunkSize, size - at);
      receive_(reinterpret_cast<const char*>(data + at), piece);
      written_ += piece;
    }
  }

  std::uint64_t Written() const { return written_; }
  uLong Crc() const { return crc_; }

 private:
  const ZipReceiver& receive_;
  std::uint64_t written_ = 0;
  uLong crc_ = crc32(0L, Z_NULL, 0);
};

// A raw inflate stream, ended when this goes out of scope.
class Inflater {
 public:
  explicit Inflater(const std::string& entryName) {
    const int result = inflateInit2(&stream_, -MAX_WBITS);
    if (result != Z_OK) throw OpenEntry::CannotOpen(entryName, result);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};
};

// Hands the first `size` bytes of a stored entry over. Returns 0, or
// minizip's code when a piece cannot be read.
int CopyStored(EntryData& data, std::uint64_t size, Delivery& delivery) {
  // Pieces that follow each other in the buffer are handed over as one.
  const unsigned char* pending = nullptr;
  std::size_t pendingSize = 0;
  const auto handPending = [&] {
    delivery.Hand(pending, pendingSize);
    pendingSize = 0;
  };
  std::uint64_t left = size;
  while (left > 0 && data.Left() > 0) {
    if (!data.Buffered()) handPending();
    const unsigned char* piece = nullptr;
    std::size_t pieceSize = 0;
    if (!data.Next(piece, pieceSize)) {
      handPending();
      return UNZ_ERRNO;
    }
    const auto used = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, left));
    if (pendingSize == 0) pending = piece;
    pendingSize += used;
    left -= used;
  }
  handPending();
  return 0;
}

// Inflates a deflated entry and hands its first `size` bytes over. Returns
// 0, or minizip's or zlib's code where minizip's reading failed.
//
// It runs the way minizip's unzReadCurrentFile runs when asked for the
// output in steps of kStepSize: a step asks inflate for at most what is left
// of the declared size, a piece is read when inflate has used up the last
// one and the step wants more, and a step ends at the end of the deflate
// stream or at inflate's first error (Z_BUF_ERROR among them: the entry's
// data ended before the stream did). inflate is called with the same input
// and output room as there, so every entry comes out, or fails, as it did
// there; what a failing step had inflated is not handed over.
int InflateDeflated(EntryData& data, z_stream& stream, std::uint64_t size, Delivery& delivery) {
  // Never more than the declared size comes out: a small entry needs no
  // more room than that.
  std::vector<unsigned char> output(static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, size)));
  std::size_t filled = 0;
  std::uint64_t left = size;
  for (;;) {
    const auto want = static_cast<uInt>(std::min<std::uint64_t>(kStepSize, left));
    if (want == 0) break;
    if (filled + want > output.size()) {
      delivery.Hand(output.data(), filled);
      filled = 0;
    }
    stream.next_out = output.data() + filled;
    stream.avail_out = want;
    int result = Z_OK;
    while (stream.avail_out > 0) {
      if (stream.avail_in == 0 && data.Left() > 0) {
        const unsigned char* piece = nullptr;
        std::size_t pieceSize = 0;
        if (!data.Next(piece, pieceSize)) {
          result = UNZ_ERRNO;
          break;
        }
        stream.next_in = const_cast<Bytef*>(piece);
        stream.avail_in = static_cast<uInt>(pieceSize);
      }
      const uInt room = stream.avail_out;
      result = inflate(&stream, Z_SYNC_FLUSH);
      if (result >= 0 && stream.msg != nullptr) result = Z_DATA_ERROR;
      left -= room - stream.avail_out;
      if (result != Z_OK) break;
    }
    if (result != Z_OK && result != Z_STREAM_END) {
      delivery.Hand(output.data(), filled);
      return result;
    }
    const uInt got = want - stream.avail_out;
    if (got == 0) break;
    filled += got;
  }
  delivery.Hand(output.data(), filled);
  return 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

bool PathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Creates a new file that did not exist before (never opening someone else's).
FilePointer CreateNewFile(const std::string& path) {
#ifdef _WIN32
  int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
  if (fd < 0) return nullptr;
#ifdef _WIN32
  std::FILE* file = ::_fdopen(fd, "wb");
  if (file == nullptr) ::_close(fd);
#else
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
#endif
  return FilePointer(file);
}

// Puts the finished temporary file in place of the output file.
bool MoveIntoPlace(const std::string& from, const std::string& to, ExistingFile existing) {
  return existing == ExistingFile::Replace ? RenameFile(from, to) : MoveToNewName(from, to);
}

// The temporary file an entry is written to before it is put in place. It is
// deleted when it goes out of scope unless it was put in place.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& target) : target_(target) {
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      path_ = target + ".part" + (attempt == 0 ? std::string() : std::to_string(attempt));
      file_ = CreateNewFile(path_);
      if (!file_ && errno != EEXIST) break;
    }
    if (!file_) {
      throw ZipError(ZipErrorKind::WriteFailed, "The file " + Quoted(target) + " cannot be created.");
    }
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    file_.reset();
    if (!placed_) std::remove(path_.c_str());
  }

  void Write(const void* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) Fail();
  }

  // Closes the file and puts it in place. False when `existing` is Keep and
  // the target has appeared meanwhile.
  bool Place(ExistingFile existing) {
    if (std::fclose(file_.release()) != 0) Fail();
    if (!MoveIntoPlace(path_, target_, existing)) {
      if (existing == ExistingFile::Keep && PathExists(target_)) return false;
      Fail();
    }
    placed_ = true;
    return true;
  }

 private:
  [[noreturn]] void Fail() const {
    throw ZipError(ZipErrorKind::WriteFailed, "The file " + Quoted(target_) + " cannot be written.");
  }

  std::string target_;
  std::string path_;
  FilePointer file_;
  bool placed_ = false;
};

}  // namespace

std::string EntryFileName(std::string_view entryName) {
  const std::size_t slash = file_names::FindLastSeparator(entryName);
  const std::string_view name = slash == std::string_view::npos ? entryName : entryName.substr(slash + 1);
  if (const char* fault = file_names::FileNameFault(name))
    throw ZipError(ZipErrorKind::UnsafeEntryName,
                   "The entry " + Quoted(entryName) + " cannot be written: its file name " + fault + ".");
  return std::string(name);
}

void ZipReader::Closer::operator()(void* archive) const noexcept { unzClose(static_cast<unzFile>(archive)); }

// The archive file, opened once: minizip reads the directory and the local
// headers through it and the reader the entries' data, so both come from one
// and the same file. minizip's reads go through a buffer: it reads headers a
// few bytes at a time and looks for the end of the directory backwards, a
// kilobyte at a time, and every read of the file costs a call to the system.
class ZipReader::Source {
 public:
  explicit Source(const std::string& path) : file(File::OpenRead(path)) {
    if (file.IsOpen()) size_ = file.Size();
  }

  File file;

  // The file's size as it was opened, or -1 when it could not be learnt.
  std::int64_t Size() const { return size_; }

  // minizip's view of the file: the functions take this source as their
  // stream, whatever name they are given.
  zlib_filefunc64_def Functions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
    functions.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) -> uLong {
      return static_cast<Source*>(stream)->Read(static_cast<unsigned char*>(buffer), size);
    };
    functions.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
    functions.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
      return static_cast<Source*>(stream)->at_;
    };
    functions.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
      return static_cast<Source*>(stream)->Seek(offset, origin) ? 0 : -1;
    };
    functions.zclose_file = [](voidpf, voidpf) -> int { return 0; };
    functions.zerror_file = [](voidpf, voidpf stream) -> int {
      return static_cast<Source*>(stream)->failed_;
    };
    functions.opaque = this;
    return functions;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  bool Seek(ZPOS64_T offset, int origin) {
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
      base = at_;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
      if (size_ < 0) return false;
      base = static_cast<std::uint64_t>(size_);
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
      return false;
    }
    // As the system takes it: an offset before the start fails, one past
    // the end is where a read finds nothing.
    if (static_cast<std::int64_t>(offset) < 0 && 0 - offset > base) return false;
    at_ = base + offset;
    return true;
  }

  uLong Read(unsigned char* out, uLong size) {
    uLong done = 0;
    while (done < size) {
      if (at_ >= start_ && at_ < start_ + held_) {
        const auto take = static_cast<uLong>(std::min<std::uint64_t>(size - done, start_ + held_ - at_));
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at_ - start_), take, out + done);
        at_ += take;
        done += take;
        continue;
      }
      const std::size_t want = size - done;
      if (want >= kBufferSize) {
        // Too large to be worth the buffer.
        const std::size_t read = file.Seek(at_) ? file.ReadFully(out + done, want) : 0;
        failed_ = failed_ || file.Failed();
        at_ += read;
        done += static_cast<uLong>(read);
        break;
      }
      if (!Fill(want)) break;
    }
    return done;
  }

  // Reads the part of the file around the next `want` bytes into the
  // buffer: from them on, or, when the reads go backwards, up to their end.
  bool Fill(std::size_t want) {
    std::uint64_t from = at_;
    if (held_ > 0 && at_ < start_) {
      const std::uint64_t end = at_ + want;
      from = end > kBufferSize ? end - kBufferSize : 0;
    }
    buffer_.resize(kBufferSize);
    held_ = 0;
    start_ = from;
    const std::size_t read = file.Seek(from) ? file.ReadFully(buffer_.data(), kBufferSize) : 0;
    failed_ = failed_ || file.Failed();
    held_ = read;
    return at_ >= start_ && at_ < start_ + held_;
  }

  std::int64_t size_ = -1;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;  // where in the file the buffer begins
  std::uint64_t held_ = 0;   // bytes in the buffer
  std::uint64_t at_ = 0;     // minizip's place in the file
  bool failed_ = false;
};

ZipReader::ZipReader(const std::string& archivePath)
    : path_(archivePath), source_(std::make_unique<Source>(archivePath)) {
  if (!source_->file.IsOpen()) {
    throw ZipError(ZipErrorKind::ArchiveMissing,
                   "The archive " + Quoted(path_) + " does not exist or cannot be opened.");
  }
  zlib_filefunc64_def functions = source_->Functions();
  archive_.reset(unzOpen2_64(path_.c_str(), &functions));
  if (!archive_) {
    throw ZipError(ZipErrorKind::ArchiveDamaged,
                   Quoted(path_) + " is not a ZIP archive, or its directory is damaged.");
  }

  unzFile archive = archive_.get();
  auto damaged = [&](int code) {
    return ZipError(ZipErrorKind::ArchiveDamaged,
                    "The directory of the archive " + Quoted(path_) + " cannot be read.", code);
  };
  std::string name;
  for (int result = unzGoToFirstFile(archive); result != UNZ_END_OF_LIST_OF_FILE;
       result = unzGoToNextFile(archive)) {
    if (result != UNZ_OK) throw damaged(result);
    unz_file_info64 info;
    result = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) throw damaged(result);
    name.assign(info.size_filename, '\0');
    result = unzGetCurrentFileInfo64(archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                     nullptr, 0);
    if (result != UNZ_OK) throw damaged(result);
    unz64_file_pos position;
    result = unzGetFilePos64(archive, &position);
    if (result != UNZ_OK) throw damaged(result);
    names_.push_back(name);
    positions_.push_back({position.pos_in_zip_directory, position.num_of_file});
  }
}

ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

std::size_t ZipReader::Find(std::string_view entryName) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (SameEntryName(names_[i], entryName)) return i;
  }
  return std::string::npos;
}

bool ZipReader::Contains(std::string_view entryName) const { return Find(entryName) != std::string::npos; }

std::string ZipReader::OutputPath(const std::string& folder, std::string_view entryName) {
  std::string path = folder;
  if (!path.empty() && path.back() != kSeparator && path.back() != '/') path += kSeparator;
  return path + EntryFileName(entryName);
}

std::size_t ZipReader::FindOrThrow(std::string_view entryName) const {
  const std::size_t index = Find(entryName);
  if (index == std::string::npos) {
    throw ZipError(ZipErrorKind::EntryMissing,
                   "The archive " + Quoted(path_) + " has no entry " + Quoted(entryName) + ".");
  }
  return index;
}

bool ZipReader::ExtractEntry(std::string_view entryName, const std::string& password,
                             const std::string& folder, ExistingFile existing, const ZipProgress& progress) {
  const std::size_t index = FindOrThrow(entryName);
  const std::string target = OutputPath(folder, names_[index]);
  if (existing == ExistingFile::Keep && PathExists(target)) return false;

  // The file is made only once the password has been checked.
  std::optional<PendingOutput> output;
  std::uint64_t written = 0;
  std::uint64_t total = 0;
  Read(
      index, password,
      [&](std::uint64_t size) {
        output.emplace(target);
        total = size;
      },
      [&](const char* data, std::size_t size) {
        output->Write(data, size);
        written += size;
        if (progress) progress(written, total);
      });
  return output->Place(existing);
}

void ZipReader::ReadEntry(std::string_view entryName, const std::string& password,
                          const ZipReceiver& receive) {
  Read(FindOrThrow(entryName), password, {}, receive);
}

void ZipReader::Read(std::size_t index, const std::string& password,
                     const std::function<void(std::uint64_t size)>& opened, const ZipReceiver& receive) {
  const std::string& name = names_[index];
  unzFile archive = archive_.get();
  unz64_file_pos position{positions_[index].directoryOffset, positions_[index].entryNumber};
  unz_file_info64 info;
  int result = unzGoToFilePos64(archive, &position);
  if (result == UNZ_OK) result = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) {
    throw ZipError(ZipErrorKind::ArchiveDamaged,
                   "The directory of the archive " + Quoted(path_) + " cannot be read.", result);
  }

  const bool encrypted = (info.flag & kFlagEncrypted) != 0;
  if ((info.flag & kFlagStrongEncryption) != 0 ||
      (info.compression_method != kMethodStored && info.compression_method != kMethodDeflated)) {
    throw ZipError(
        ZipErrorKind::UnsupportedEntry,
        "The entry " + Quoted(name) + " uses a compression method or an encryption that cannot be read.",
        static_cast<int>(info.compression_method));
  }

  // The entry's data are read from the archive file here, in large pieces,
  // deciphered in place and inflated by zlib directly, not through minizip's
  // reading, which deciphers a byte at a time with its keys in memory and
  // copies every piece once more. Every entry still comes out as minizip's
  // reading gave it, or fails where that failed, with the same kind of
  // error: the same checks in the same order, the same pieces read whole or
  // not at all, the same limits. minizip hands out at most the declared
  // size; it reads at most the declared compressed size, counted from after
  // the encryption header (so it may read 12 bytes past the entry's own
  // data); and it stops at the end of the deflate stream.
  File& file = source_->file;
  const std::int64_t archiveSize = source_->Size();
  const std::uint64_t fileSize = archiveSize < 0 ? 0 : static_cast<std::uint64_t>(archiveSize);
  std::optional<TraditionalCipher> cipher;
  std::uint64_t start = 0;
  if (encrypted) {
    start = OpenEntry(archive, name).DataStart();
    // The encryption header is read as minizip reads a first piece: whole,
    // or the entry is too short.
    std::array<unsigned char, TraditionalCipher::kHeaderSize> header{};
    if (info.compressed_size < header.size() ||
        !Holds(fileSize, start, std::min<std::uint64_t>(info.compressed_size, kPieceSize)) ||
        !file.Seek(start) || file.ReadFully(header.data(), header.size()) != header.size()) {
      throw ZipError(ZipErrorKind::EntryDamaged,
                     "The entry " + Quoted(name) + " is damaged: it is too short.");
    }
    // The last byte of the encryption header repeats the high byte of the
    // CRC (or, for entries written with a data descriptor, of the time).
    // With a wrong password it fits only by chance (1 in 256); the CRC
    // check at the end catches the rest.
    cipher.emplace(password);
    cipher->Decrypt(header.data(), header.size());
    const unsigned char check = header.back();
    const bool fitsCrc = check == ((info.crc >> 24) & 0xFFu);
    const bool fitsTime = (info.flag & kFlagDataDescriptor) != 0 && check == ((info.dosDate >> 8) & 0xFFu);
    if (!fitsCrc && !fitsTime) {
      throw ZipError(ZipErrorKind::WrongPassword,
                     "The password does not fit the entry " + Quoted(name) + ".");
    }
    start += header.size();
  }

  if (opened) opened(info.uncompressed_size);
  if (!encrypted) start = OpenEntry(archive, name).DataStart();
  std::optional<Inflater> inflater;
  if (info.compression_method == kMethodDeflated) inflater.emplace(name);

  EntryData data(file, start, info.compressed_size, fileSize, cipher ? &*cipher : nullptr);
  Delivery delivery(receive);
  const int failure = inflater ? InflateDeflated(data, **inflater, info.uncompressed_size, delivery)
                               : CopyStored(data, info.uncompressed_size, delivery);
  auto damaged = [&](int code) {
    return ZipError(ZipErrorKind::EntryDamaged,
                    "The entry " + Quoted(name) + " is damaged" +
                        (encrypted ? " or the password does not fit" : "") + ": its data do not check out.",
                    code);
  };
  if (failure != 0) throw damaged(failure);
  // The CRC is checked only when the entry came out to its declared size: a
  // short entry fails on its size. A stored entry read with a wrong password
  // yields garbage that only the CRC reveals.
  if (delivery.Written() != info.uncompressed_size) throw damaged(UNZ_BADZIPFILE);
  if (delivery.Crc() != info.crc) throw damaged(UNZ_CRCERROR);
}

}  // namespace package
