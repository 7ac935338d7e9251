// Fuzz target: the bytes are an install package. It is opened with
// package::ZipReader, listed, and every listed entry is extracted into an
// output folder with a fixed password. Failures must be package::ZipError.
// Checked after every extraction: the output folder holds only files named
// after listed entries; a failed extraction leaves the folder as it was
// (no part-written file, an existing file untouched); a successful one puts
// exactly its own file in place; nothing appears beside the output folder.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "package/zip_reader.h"

namespace {

using fuzz::Listing;
using fuzz::Printable;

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

  try {
    package::ZipReader reader(archive);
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
          placed = reader.ExtractEntry(names[0], fuzz::kArchivePassword, output, package::ExistingFile::Keep);
        } catch (const package::ZipError& error) {
          FUZZ_CHECK(false, std::string("extracting onto a kept file failed: ") + error.what());
        }
        FUZZ_CHECK(!placed && fuzz::ListTree(output) == before, "an existing file was not kept");
      }
    }
  } catch (const package::ZipError&) {
  }

  const Listing beside = fuzz::ListTree(work);
  for (const auto& [path, size] : beside) {
    FUZZ_CHECK(path == "package.ilb" || path == "output" || path.starts_with("output/"),
               "\"" + Printable(path) + "\" was written beside the output folder");
  }
  return 0;
}
