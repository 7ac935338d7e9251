/*
 * Writes ZIP archives through minizip: each AddFile computes its source file's CRC in a first
 * pass, then opens a deflated entry, copies the file into it in chunks and closes it. Close writes
 * the central directory, and an archive never passed to Close is finished by the closer when the
 * writer goes.
 */
#include "package/zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <ctime>
#include <vector>

#include "package/file_ops.h"

namespace package {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// Entries of 4 GiB or more need the ZIP64 extension.
constexpr std::int64_t kZip64Size = 0xFFFFFFFFLL;

// When the modification time cannot be read, the date fields stay zero; std::tm counts years from
// 1900, hence the added 1900.
zip_fileinfo EntryTime(const std::string& path) {
  zip_fileinfo info{};
  std::tm local{};
  if (ModificationTime(path, local)) {
    info.tmz_date.tm_sec = local.tm_sec;
    info.tmz_date.tm_min = local.tm_min;
    info.tmz_date.tm_hour = local.tm_hour;
    info.tmz_date.tm_mday = local.tm_mday;
    info.tmz_date.tm_mon = local.tm_mon;
    info.tmz_date.tm_year = local.tm_year + 1900;
  }
  return info;
}

}  // namespace

// A Read of 0 ends the loop both at end of file and on error, so Failed() afterwards tells a
// complete CRC from a partial one.
unsigned long FileCrc32(const std::string& path) {
  File file = File::OpenRead(path);
  if (!file.IsOpen()) throw ZipWriteError("Cannot open the file " + path);
  std::vector<unsigned char> chunk(kChunkSize);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const std::size_t read = file.Read(chunk.data(), chunk.size());
    if (read == 0) break;
    crc = crc32(crc, chunk.data(), static_cast<uInt>(read));
  }
  if (file.Failed()) throw ZipWriteError("Cannot read the file " + path);
  return crc;
}

void ZipWriter::ArchiveCloser::operator()(void* zip) const noexcept { zipClose(zip, nullptr); }

ZipWriter::ZipWriter(const std::string& archivePath)
    : archivePath_(archivePath), zip_(zipOpen64(archivePath.c_str(), APPEND_STATUS_CREATE)) {
  if (!zip_) throw ZipWriteError("Cannot create the archive " + archivePath);
}

void ZipWriter::AddFile(const std::string& entryName, const std::string& sourcePath,
                        std::string_view password) {
  if (!zip_) throw ZipWriteError("The archive " + archivePath_ + " is closed");
  const std::int64_t size = FileSize(sourcePath);
  if (size < 0) throw ZipWriteError("Cannot find the file " + sourcePath);

  // The traditional encryption header carries part of the CRC, so the CRC is
  // computed before the entry is written.
  const uLong crc = FileCrc32(sourcePath);
  const std::string passwordText(password);
  const zip_fileinfo info = EntryTime(sourcePath);
  // Names the failed stage for the message: add for opening the entry, read for the source file,
  // write for the archive.
  const char* what = "add";
  // Raw deflate (negative window bits); a null password leaves the entry unencrypted, and sources
  // of at least kZip64Size bytes get the ZIP64 flag.
  int result = zipOpenNewFileInZip3_64(
      zip_.get(), entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION,
      0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, passwordText.empty() ? nullptr : passwordText.c_str(),
      crc, size >= kZip64Size ? 1 : 0);

  if (result == ZIP_OK) {
    File source = File::OpenRead(sourcePath);
    std::vector<char> chunk(kChunkSize);
    what = "read";
    if (source.IsOpen()) {
      for (;;) {
        const std::size_t read = source.Read(chunk.data(), chunk.size());
        if (read == 0) break;
        result = zipWriteInFileInZip(zip_.get(), chunk.data(), static_cast<unsigned>(read));
        if (result != ZIP_OK) {
          what = "write";
          break;
        }
      }
    }
    // The entry is closed even after a failure. A read failure or a close error is reported only
    // when nothing failed before it, so the first failure wins.
    const bool readFailed = !source.IsOpen() || source.Failed();
    const int closed = zipCloseFileInZip(zip_.get());
    if (result == ZIP_OK && readFailed) result = ZIP_ERRNO;
    if (result == ZIP_OK && closed != ZIP_OK) {
      what = "write";
      result = closed;
    }
  }
  if (result != ZIP_OK) {
    throw ZipWriteError("Cannot " + std::string(what) + " the entry " + entryName + " of " + archivePath_ +
                        " (from " + sourcePath + ", error " + std::to_string(result) + ")");
  }
}

void ZipWriter::Close() {
  if (!zip_) return;
  // The archive counts as closed even when finishing it fails.
  const int result = zipClose(zip_.release(), nullptr);
  if (result != ZIP_OK) {
    throw ZipWriteError("Cannot finish the archive " + archivePath_ + " (error " + std::to_string(result) +
                        ")");
  }
}

}  // namespace package
