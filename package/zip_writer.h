#pragma once
// Writes a ZIP archive whose entries carry the format's traditional password
// encryption, as the install package needs them. Entries are deflated and
// read from files in chunks: memory does not grow with their size.
#include <memory>
#include <string>
#include <string_view>

#include "package/file_ops.h"

namespace package {

class ZipWriteError : public PackageError {
 public:
  using PackageError::PackageError;
};

class ZipWriter {
 public:
  // Creates the archive, replacing a file of that name. Throws ZipWriteError.
  // An archive that Close() did not finish is closed when the writer goes,
  // without reporting errors.
  explicit ZipWriter(const std::string& archivePath);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds the bytes of `sourcePath` as `entryName`, enciphered under
  // `password` (stored plainly when it is empty), with the source file's
  // modification time. Throws ZipWriteError.
  void AddFile(const std::string& entryName, const std::string& sourcePath, std::string_view password);

  // Writes the central directory and closes the archive. Throws ZipWriteError.
  void Close();

 private:
  // Closes minizip's zipFile, an untyped pointer in its own header.
  struct ArchiveCloser {
    void operator()(void* zip) const noexcept;
  };

  std::string archivePath_;
  std::unique_ptr<void, ArchiveCloser> zip_;
};

// CRC-32 of a file's bytes, read in chunks. Throws ZipWriteError.
unsigned long FileCrc32(const std::string& path);

}  // namespace package
