// Fuzz target: the bytes are an install package. It is opened with
// package::ZipReader, listed, and every listed entry is extracted into an
// output folder with a fixed password. Failures must be package::ZipError.
// Checked after every extraction: the output folder holds only files named
// after listed entries; a failed extraction leaves the folder as it was
// (no part-written file, an existing file untouched); a successful one puts
// exactly its own file in place; nothing appears beside the output folder.
//
// The reader lists the archive as minizip does reading the file itself.
// Every entry is also read with ZipReader::ReadEntry and, as the reference,
// through minizip's own reading (unzReadCurrentFile, deciphering with
// minizip's crypt.h) with the same checks around it: both must pass or fail
// alike, with the same kind of error, and hand over the same bytes, up to
// the failure where there is one.
#include <unzip.h>
#include <zlib.h>
// After zlib.h and unzip.h, which it builds on.
#include <crypt.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "package/zip_reader.h"

namespace {

using fuzz::Listing;
using fuzz::Printable;
using package::ZipErrorKind;

// What reading an entry gave: its bytes (up to the failure, if any) and the
// kind of failure.
struct Reading {
  std::string bytes;
  std::optional<ZipErrorKind> failure;
};

struct MinizipCloser {
  void operator()(void* archive) const noexcept { unzClose(archive); }
};

// Reads the entry at `index` of the central directory through minizip
// alone, as unzip tools built on it do: the method and encryption checks,
// the password check on the encryption header (read raw), then
// unzReadCurrentFile with the password, asked for half of minizip's piece
// at a time, and the CRC at unzCloseCurrentFile; the entry must come out
// to its declared size.
Reading ReadThroughMinizip(const std::string& archivePath, std::size_t index, const char* password) {
  Reading reading;
  const auto fail = [&](ZipErrorKind kind) {
    reading.failure = kind;
    return reading;
  };
  std::unique_ptr<void, MinizipCloser> owner(unzOpen64(archivePath.c_str()));
  unzFile archive = owner.get();
  FUZZ_CHECK(archive != nullptr, "minizip does not open an archive the reader opened");
  int result = unzGoToFirstFile(archive);
  for (std::size_t i = 0; i < index && result == UNZ_OK; ++i) result = unzGoToNextFile(archive);
  unz_file_info64 info;
  if (result == UNZ_OK) result = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) return fail(ZipErrorKind::ArchiveDamaged);

  const bool encrypted = (info.flag & 0x0001) != 0;
  if ((info.flag & 0x0040) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
    return fail(ZipErrorKind::UnsupportedEntry);
  if (encrypted) {
    if (unzOpenCurrentFile3(archive, nullptr, nullptr, 1, nullptr) != UNZ_OK)
      return fail(ZipErrorKind::EntryDamaged);
    char header[12];
    const int read = unzReadCurrentFile(archive, header, sizeof header);
    unzCloseCurrentFile(archive);
    if (read != static_cast<int>(sizeof header)) return fail(ZipErrorKind::EntryDamaged);
    unsigned long keys[3];
    const z_crc_t* table = get_crc_table();
    init_keys(password, keys, table);
    for (char& c : header) zdecode(keys, table, c);
    const auto check = static_cast<unsigned char>(header[11]);
    const bool fitsCrc = check == ((info.crc >> 24) & 0xFF);
    const bool fitsTime = (info.flag & 0x0008) != 0 && check == ((info.dosDate >> 8) & 0xFF);
    if (!fitsCrc && !fitsTime) return fail(ZipErrorKind::WrongPassword);
  }
  if (unzOpenCurrentFile3(archive, nullptr, nullptr, 0, encrypted ? password : nullptr) != UNZ_OK)
    return fail(ZipErrorKind::EntryDamaged);
  std::vector<char> buffer(UNZ_BUFSIZE / 2);
  for (;;) {
    const int read = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) {
      unzCloseCurrentFile(archive);
      return fail(ZipErrorKind::EntryDamaged);
    }
    if (read == 0) break;
    reading.bytes.append(buffer.data(), static_cast<std::size_t>(read));
  }
  if (unzCloseCurrentFile(archive) != UNZ_OK || reading.bytes.size() != info.uncompressed_size)
    return fail(ZipErrorKind::EntryDamaged);
  return reading;
}

Reading ReadThroughReader(package::ZipReader& reader, const std::string& name, const char* password) {
  Reading reading;
  try {
    reader.ReadEntry(name, password, [&](const char* data, std::size_t size) {
      FUZZ_CHECK(size > 0 && size <= package::ZipReader::kChunkSize,
                 "a piece of " + std::to_string(size) + " bytes");
      reading.bytes.append(data, size);
    });
  } catch (const package::ZipError& error) {
    reading.failure = error.kind();
  }
  return reading;
}

// The central directory's names as minizip lists them reading the archive
// file itself, the way the reader lists them; nothing when minizip cannot
// open the archive or fails on an entry.
std::optional<std::vector<std::string>> ListThroughMinizip(const std::string& archivePath) {
  std::unique_ptr<void, MinizipCloser> owner(unzOpen64(archivePath.c_str()));
  unzFile archive = owner.get();
  if (archive == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (int result = unzGoToFirstFile(archive); result != UNZ_END_OF_LIST_OF_FILE;
       result = unzGoToNextFile(archive)) {
    unz_file_info64 info;
    if (result != UNZ_OK ||
        unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return std::nullopt;
    std::string name(info.size_filename, '\0');
    unz64_file_pos position;
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(archive, &position) != UNZ_OK)
      return std::nullopt;
    names.push_back(name);
  }
  return names;
}

std::string KindName(const std::optional<ZipErrorKind>& kind) {
  return kind ? std::to_string(static_cast<int>(*kind)) : std::string("none");
}

// Entry names match as ZipReader matches them: apart from ASCII letter
// case, with '/' and '\\' alike.
bool SameEntryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) {
      return c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Entries extracted per input: enough for every seed, few enough that a
// directory of thousands of tiny entries stays quick.
constexpr std::size_t kMaxEntries = 64;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string work = fuzz::FreshFolder("zip");
  static const std::string archive = package::JoinPath(work, "package.ilb");
  static const std::string output = fuzz::FreshFolder("zip/output");

  fuzz::EmptyFolder(output);
  fuzz::WriteBytes(archive, fuzz::AsText(data, size));

  std::optional<package::ZipReader> opened;
  try {
    opened.emplace(archive);
  } catch (const package::ZipError&) {
  }
  // The reader reads the directory through a buffer of its own: it opens
  // and lists the archive exactly when minizip reading the file does.
  const std::optional<std::vector<std::string>> listed = ListThroughMinizip(archive);
  FUZZ_CHECK(opened.has_value() == listed.has_value(),
             std::string(opened ? "the reader" : "minizip") + " alone lists the archive");
  FUZZ_CHECK(!opened || opened->EntryNames() == *listed, "the reader lists other entries than minizip");

  if (opened) {
    try {
      package::ZipReader& reader = *opened;
      const std::vector<std::string>& names = reader.EntryNames();

      // The file names entries may write.
      std::set<std::string> allowed;
      for (const std::string& name : names) {
        FUZZ_CHECK(reader.Contains(name), "a listed entry is not found: \"" + Printable(name) + "\"");
        try {
          const std::string file = package::EntryFileName(name);
          FUZZ_CHECK(!file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos,
                     "the entry \"" + Printable(name) + "\" writes \"" + Printable(file) + "\"");
          allowed.insert(file);
        } catch (const package::ZipError& error) {
          FUZZ_CHECK(error.kind() == package::ZipErrorKind::UnsafeEntryName,
                     std::string("EntryFileName failed otherwise: ") + error.what());
        }
      }

      const std::size_t count = names.size() < kMaxEntries ? names.size() : kMaxEntries;

      // The reader and minizip's own reading agree on every entry. A name
      // reads the first entry that matches it.
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t first = 0;
        while (!SameEntryName(names[first], names[i])) ++first;
        const Reading read = ReadThroughReader(reader, names[i], fuzz::kArchivePassword);
        const Reading reference = ReadThroughMinizip(archive, first, fuzz::kArchivePassword);
        FUZZ_CHECK(read.failure == reference.failure,
                   "the entry \"" + Printable(names[i]) + "\" fails with kind " + KindName(read.failure) +
                       ", through minizip with kind " + KindName(reference.failure));
        FUZZ_CHECK(read.bytes == reference.bytes,
                   "the entry \"" + Printable(names[i]) + "\" hands over " +
                       std::to_string(read.bytes.size()) + " bytes, through minizip " +
                       std::to_string(reference.bytes.size()) +
                       (read.bytes.size() == reference.bytes.size() ? " other ones" : ""));
      }

      for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        const Listing before = fuzz::ListTree(output);
        bool placed = false;
        std::uint64_t lastWritten = 0;
        try {
          placed = reader.ExtractEntry(name, fuzz::kArchivePassword, output, package::ExistingFile::Replace,
                                       [&](std::uint64_t written, std::uint64_t) {
                                         FUZZ_CHECK(written > lastWritten, "progress went backwards");
                                         lastWritten = written;
                                       });
          FUZZ_CHECK(placed, "an extraction that replaces reported a kept file");
        } catch (const package::ZipError&) {
        }
        const Listing after = fuzz::ListTree(output);
        if (!placed) {
          FUZZ_CHECK(after == before, "a failed extraction of \"" + Printable(name) +
                                          "\" changed the output folder from" + fuzz::Describe(before) +
                                          "\nto" + fuzz::Describe(after));
          continue;
        }
        // The file written is the one of the first entry of that name apart
        // from letter case and separators: the same name but for letter case.
        const std::string path = package::ZipReader::OutputPath(output, name);
        const std::string file = Lower(package::NameOf(path));
        FUZZ_CHECK(package::FolderOf(path) == output && allowed.count(package::NameOf(path)) == 1,
                   "the entry \"" + Printable(name) + "\" was written to \"" + Printable(path) + "\"");
        std::set<std::string> changed;
        bool present = false;
        for (const auto& [written, size] : after) {
          if (before.count(written) == 0 || before.at(written) != size) changed.insert(written);
          if (Lower(written) == file) present = true;
        }
        for (const auto& [old, size] : before) {
          if (after.count(old) == 0) changed.insert(old);
        }
        FUZZ_CHECK(present && changed.size() <= 1 && (changed.empty() || Lower(*changed.begin()) == file),
                   "the extraction of \"" + Printable(name) + "\" changed the output folder from" +
                       fuzz::Describe(before) + "\nto" + fuzz::Describe(after));
        for (const auto& [written, size] : after) {
          FUZZ_CHECK(allowed.count(written) == 1,
                     "\"" + Printable(written) + "\" in the output folder is no entry's file");
        }
      }

      // Keep leaves an existing file alone and writes nothing.
      if (count > 0) {
        const Listing before = fuzz::ListTree(output);
        const std::string path = package::ZipReader::OutputPath(output, names[0]);
        if (before.count(package::NameOf(path)) == 1) {
          bool placed = true;
          try {
            placed =
                reader.ExtractEntry(names[0], fuzz::kArchivePassword, output, package::ExistingFile::Keep);
          } catch (const package::ZipError& error) {
            FUZZ_CHECK(false, std::string("extracting onto a kept file failed: ") + error.what());
          }
          FUZZ_CHECK(!placed && fuzz::ListTree(output) == before, "an existing file was not kept");
        }
      }
    } catch (const package::ZipError&) {
    }
  }

  const Listing beside = fuzz::ListTree(work);
  for (const auto& [path, size] : beside) {
    FUZZ_CHECK(path == "package.ilb" || path == "output" || path.starts_with("output/"),
               "\"" + Printable(path) + "\" was written beside the output folder");
  }
  return 0;
}
