// Fuzz target: one payload item installed with DecipherItemFile into a
// scratch install (extraction folder, destination folder with the temporary
// file, stand-ins for the Windows and system folders). The first byte picks
// what the rest is:
//   even: the extracted entry as it stands (mostly refused by the cipher);
//   odd:  an item record, enciphered under the item passphrase first, so
//         that the header and the writing of the target file are reached.
// For a record the outcome is known in advance and compared in full. For
// both: only package::PackageError may be raised (and none is expected
// here); the entry and the temporary file are gone afterwards; at most the
// one target file is new, inside the install's folders; a refused item
// writes none; the read-only file in the destination folder stays as it is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "package/payload_item.h"

namespace {

using fuzz::Listing;
using fuzz::Printable;

constexpr char kReadOnlyName[] = "readonly.dat";
constexpr char kReadOnlyContent[] = "a file the install cannot replace";
constexpr char kTempFileName[] = "cvpinst.tmp";

struct Install {
  std::string root = fuzz::FreshFolder("payload");
  std::string extracted = fuzz::FreshFolder("payload/extracted");
  std::string destination = fuzz::FreshFolder("payload/destination");
  std::string entry = package::JoinPath(extracted, "item.cry");
  std::string tempFile = package::JoinPath(destination, kTempFileName);
  std::string readOnly = package::JoinPath(destination, kReadOnlyName);
  package::ItemFolders folders{fuzz::FreshFolder("payload/windows"), fuzz::FreshFolder("payload/system")};

  // Everything as before an install: empty folders but for the read-only file.
  void Reset() const {
    for (const std::string* folder :
         {&extracted, &destination, &folders.windowsFolder, &folders.systemFolder}) {
      fuzz::EmptyFolder(*folder);
    }
    fuzz::WriteBytes(readOnly, kReadOnlyContent);
    FUZZ_CHECK(package::SetReadOnly(readOnly, true), "cannot make the read-only file");
  }

  // A path below the install's root, relative to it.
  std::string Relative(const std::string& path) const {
    FUZZ_CHECK(path.starts_with(root + "/"), "\"" + Printable(path) + "\" lies outside the install");
    return path.substr(root.size() + 1);
  }
};

// What DecipherItemFile must do with a record, worked out beforehand.
struct Expected {
  bool result = false;
  std::string targetPath;  // written and reported
  std::string content;     // of the written target
};

Expected Foresee(const Install& install, std::string_view record) {
  Expected expected;
  const fuzz::RecordHeader header = fuzz::ReadRecordHeader(record);
  if (header.status != package::HeaderStatus::kOk) return expected;

  const std::string& name = header.header.fileName;
  std::string path;
  switch (header.header.locationKind) {
    case 1:
      path = package::JoinPath(install.folders.windowsFolder, name);
      break;
    case 2:
      path = package::JoinPath(install.folders.systemFolder, name);
      break;
    case 3:
      path = package::JoinPath(package::JoinPath(install.destination, "manual"), name);
      break;
    default:
      path = package::JoinPath(install.destination, name);
      break;
  }
  if (path == install.tempFile) return expected;

  const std::string_view content = record.substr(header.length);
  const std::string digestPath = package::JoinPath(fuzz::FreshFolder("payload-digest"), "content");
  if (path == install.readOnly) {
    fuzz::WriteBytes(digestPath, kReadOnlyContent);
  } else {
    expected.targetPath = path;
    expected.content = content;
    fuzz::WriteBytes(digestPath, content);
  }
  expected.result = package::DigestsMatch(header.header.digest, package::FileDigest(digestPath));
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Install install;
  if (size == 0) return 0;
  install.Reset();

  const bool isRecord = (data[0] & 1) != 0;
  const std::string_view bytes = fuzz::AsText(data + 1, size - 1);
  Expected expected;
  if (isRecord) {
    expected = Foresee(install, bytes);
    try {
      package::EncipherItemRecord(bytes, "", fuzz::kItemPassphrase, install.entry);
    } catch (const package::PackageError& error) {
      FUZZ_CHECK(false, std::string("cannot encipher the record: ") + error.what());
    }
  } else {
    fuzz::WriteBytes(install.entry, bytes);
  }
  const Listing before = fuzz::ListTree(install.root);

  bool result = false;
  std::string targetPath = "left over from before";
  try {
    result = DecipherItemFile(install.entry, install.tempFile, fuzz::kItemPassphrase, install.folders,
                              &targetPath);
  } catch (const package::PackageError& error) {
    FUZZ_CHECK(false, std::string("DecipherItemFile raised: ") + error.what());
  }

  const Listing after = fuzz::ListTree(install.root);
  const std::string outcome = std::string(" (result ") + (result ? "true" : "false") + ", target \"" +
                              Printable(targetPath) + "\"); the install holds" + fuzz::Describe(after);
  FUZZ_CHECK(!package::FileExists(install.entry), "the entry is left" + outcome);
  FUZZ_CHECK(!package::FileExists(install.tempFile), "the temporary file is left" + outcome);
  FUZZ_CHECK(fuzz::ReadBytes(install.readOnly) == kReadOnlyContent, "the read-only file changed" + outcome);

  // New files: none, or the reported target (and its folder "manual").
  std::string newFile;
  for (const auto& [path, size] : after) {
    if (before.count(path) == 1 || (path == "destination/manual" && size < 0)) continue;
    FUZZ_CHECK(newFile.empty() && size >= 0, "more than one new file" + outcome);
    newFile = path;
  }
  if (targetPath.empty()) {
    FUZZ_CHECK(newFile.empty(), "a file was written but not reported" + outcome);
  } else {
    FUZZ_CHECK(newFile == install.Relative(targetPath), "the reported target is not the new file" + outcome);
  }
  for (const auto& [path, size] : fuzz::ListTree(fuzz::ScratchRoot())) {
    FUZZ_CHECK(path.starts_with("payload/") || path == "payload" || path.starts_with("payload-digest"),
               "\"" + Printable(path) + "\" was written outside the install" + outcome);
  }

  if (isRecord) {
    FUZZ_CHECK(result == expected.result, "the result differs from the record's digest" + outcome);
    FUZZ_CHECK(targetPath == expected.targetPath,
               "the target should be \"" + Printable(expected.targetPath) + "\"" + outcome);
    if (!targetPath.empty()) {
      FUZZ_CHECK(fuzz::ReadBytes(targetPath) == expected.content, "the target holds other bytes" + outcome);
    }
  }
  return 0;
}
