#pragma once
// Where each entry of a ZIP archive lies, read from the archive's central
// directory, and a way to damage one entry's data in place.
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct ZipEntrySpan {
  std::string name;
  std::uint32_t localHeaderOffset = 0;
  std::uint32_t compressedSize = 0;  // including the 12-byte encryption header of an encrypted entry
  std::uint64_t dataOffset = 0;      // first byte after the local header
};

// The entries in central-directory order. Throws a DriverError for an
// archive whose directory or local headers do not add up (or that needs
// ZIP64, which the package never does).
std::vector<ZipEntrySpan> ListZipEntries(const std::vector<unsigned char>& archive);

// Flips every bit of the byte in the middle of the named entry's data in the
// archive file. Headers and every other entry stay as they were, so the
// archive still lists; only that entry fails when it is read.
void DamageZipEntry(const std::string& archivePath, const std::string& entryName);

// Writes the archive anew, every entry deflated with the content it reads
// under `password` (the format's traditional encryption, kept for the
// entries that had it), except that the named entry's
// content has the byte in its middle flipped. The archive's own check sums
// then fit, so the entry extracts without complaint and only what its
// content carries can tell the damage.
void RepackWithDamagedContent(const std::string& archivePath, const std::string& entryName,
                              const std::string& password);

}  // namespace e2e
