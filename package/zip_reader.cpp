#include "package/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unzip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "package/file_names.h"

#ifdef _WIN32
#include <io.h>
#include <iowin32.h>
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

// Bytes in front of the data of an entry with traditional encryption.
constexpr int kEncryptionHeaderSize = 12;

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

// The traditional ("ZipCrypto") cipher of the ZIP format, as far as needed to
// check a password against an entry's encryption header.
class TraditionalDecryptor {
 public:
  explicit TraditionalDecryptor(const std::string& password) : table_(get_crc_table()) {
    for (char c : password) Update(static_cast<unsigned char>(c));
  }

  unsigned char Decrypt(unsigned char c) {
    unsigned temp = (keys_[2] & 0xFFFFu) | 2u;
    auto plain = static_cast<unsigned char>(c ^ ((temp * (temp ^ 1u)) >> 8));
    Update(plain);
    return plain;
  }

 private:
  std::uint32_t Crc(std::uint32_t crc, unsigned char b) const {
    return table_[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  }
  void Update(unsigned char c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFFu)) * 134775813u + 1u;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }

  const z_crc_t* table_;
  std::array<std::uint32_t, 3> keys_ = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The entry opened for reading in an archive; closed at the latest when this
// goes out of scope, so that the archive can always be closed afterwards.
class OpenEntry {
 public:
  OpenEntry(unzFile archive, int raw, const char* password, const std::string& entryName)
      : archive_(archive) {
    int result = unzOpenCurrentFile3(archive_, nullptr, nullptr, raw, password);
    if (result != UNZ_OK) {
      throw ZipError(ZipErrorKind::EntryDamaged,
                     "The entry " + Quoted(entryName) + " cannot be opened: its local header is damaged.",
                     result);
    }
    open_ = true;
  }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  ~OpenEntry() {
    if (open_) unzCloseCurrentFile(archive_);
  }

  // Returns the number of bytes read, 0 at the end, or the library's
  // negative code.
  int Read(void* buffer, unsigned size) { return unzReadCurrentFile(archive_, buffer, size); }

  // Closes the entry and returns the library's result; UNZ_CRCERROR when the
  // entry was read to its end and its CRC does not fit.
  int Close() {
    open_ = false;
    return unzCloseCurrentFile(archive_);
  }

 private:
  unzFile archive_;
  bool open_ = false;
};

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

ZipReader::ZipReader(const std::string& archivePath) : path_(archivePath) {
  zlib_filefunc64_def functions;
#ifdef _WIN32
  fill_win32_filefunc64A(&functions);
#else
  fill_fopen64_filefunc(&functions);
#endif
  archive_.reset(unzOpen2_64(path_.c_str(), &functions));
  if (!archive_) {
    if (FilePointer probe{std::fopen(path_.c_str(), "rb")}; !probe) {
      throw ZipError(ZipErrorKind::ArchiveMissing,
                     "The archive " + Quoted(path_) + " does not exist or cannot be opened.");
    }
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

  if (encrypted) {
    // The last byte of the encryption header repeats the high byte of the
    // CRC (or, for entries written with a data descriptor, of the time).
    // With a wrong password it fits only by chance (1 in 256); the CRC
    // check at the end catches the rest.
    std::array<unsigned char, kEncryptionHeaderSize> header{};
    OpenEntry raw(archive, 1, nullptr, name);
    if (raw.Read(header.data(), kEncryptionHeaderSize) != kEncryptionHeaderSize) {
      throw ZipError(ZipErrorKind::EntryDamaged,
                     "The entry " + Quoted(name) + " is damaged: it is too short.");
    }
    raw.Close();
    TraditionalDecryptor decryptor(password);
    unsigned char check = 0;
    for (unsigned char c : header) check = decryptor.Decrypt(c);
    const bool fitsCrc = check == ((info.crc >> 24) & 0xFFu);
    const bool fitsTime = (info.flag & kFlagDataDescriptor) != 0 && check == ((info.dosDate >> 8) & 0xFFu);
    if (!fitsCrc && !fitsTime) {
      throw ZipError(ZipErrorKind::WrongPassword,
                     "The password does not fit the entry " + Quoted(name) + ".");
    }
  }

  if (opened) opened(info.uncompressed_size);
  {
    OpenEntry entry(archive, 0, encrypted ? password.c_str() : nullptr, name);
    auto damaged = [&](int code) {
      return ZipError(ZipErrorKind::EntryDamaged,
                      "The entry " + Quoted(name) + " is damaged" +
                          (encrypted ? " or the password does not fit" : "") + ": its data do not check out.",
                      code);
    };
    std::vector<char> buffer(kChunkSize);
    std::uint64_t written = 0;
    for (;;) {
      int count = entry.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
      if (count < 0) throw damaged(count);
      if (count == 0) break;
      receive(buffer.data(), static_cast<std::size_t>(count));
      written += static_cast<std::uint64_t>(count);
    }
    // The CRC is checked on closing, and only when the entry was read to its
    // declared size: a short entry passes that check, so the size counts too.
    // A stored entry read with a wrong password yields garbage that only the
    // CRC reveals.
    result = entry.Close();
    if (result != UNZ_OK) throw damaged(result);
    if (written != info.uncompressed_size) throw damaged(UNZ_BADZIPFILE);
  }
}

}  // namespace package
