/*
 * Prepares and inspects what the install tests rely on: files staged in the test program's folder,
 * filter class registrations, registry values vouching for install logs, the system's list of
 * files for the next restart, shortcuts, and altered copies of the sample package. Every package
 * variant goes through Repack, which extracts each entry of the staged package into a scratch
 * folder, lets a callback alter or drop it, and writes it into a new archive under the same
 * archive password. Problems are reported through gtest failures, not return values.
 */
#include "support/install_fixture.h"

#include <cryptopp/sha.h>
#include <hidden_texts.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "classlib/application.h"
#include "filter_ids.h"
#include "install/product_layout.h"
#include "install/programs_entry.h"
#include "package/file_ops.h"
#include "package/hidden_text.h"
#include "package/item_record.h"
#include "package/payload_item.h"
#include "package/program_texts.h"
#include "package/zip_reader.h"
#include "package/zip_writer.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "support/registry.h"

namespace fixture {

namespace {

// The name of item `number` (1-based, install order).
std::string ItemName(int number) {
  // The number is 1-based, so item 1 reads kItems[0]; zero or a number past the list is not
  // checked here.
  return std::string(product::kItems[static_cast<std::size_t>(number - 1)]);
}

}  // namespace

Box ErrorBox(const std::string& text) { return {"Error", text, DialogIcon::Error}; }
Box InformationBox(const std::string& text) { return {"Information", text, DialogIcon::Information}; }
Box PlainBox(const std::string& text) { return {"VUR2 Setup", text, DialogIcon::None}; }

Box QuestionBox(const std::string& text) {
  return {"Confirm", text, DialogIcon::Question, DialogButtons::YesNo};
}

void MakeFolder(const std::string& path) {
  // CreateDirectoryA fails when the folder already exists, so a failure counts only if the folder
  // is still absent afterwards.
  if (!CreateDirectoryA(path.c_str(), nullptr) && !package::FolderExists(path))
    ADD_FAILURE() << "cannot create " << path;
}

namespace {

void CollectFiles(const std::string& folder, const std::string& prefix, std::set<std::string>& names) {
  for (const package::FolderEntry& entry : package::ListFolder(folder)) {
    // Recurses into each subfolder with a longer prefix, so file b.txt in subfolder a is named
    // "a\b.txt".
    if (entry.folder)
      CollectFiles(folder + "\\" + entry.name, prefix + entry.name + "\\", names);
    else
      names.insert(prefix + entry.name);
  }
}

}  // namespace

std::set<std::string> FilesUnder(const std::string& folder) {
  std::string base = folder;
  while (!base.empty() && base.back() == '\\') base.pop_back();
  std::set<std::string> names;
  CollectFiles(base, "", names);
  return names;
}

// Share mode 0 refuses every other open while the handle lives; OPEN_EXISTING means the file must
// already be there.
LockedFile::LockedFile(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) ADD_FAILURE() << "cannot lock " << path;
}

LockedFile::~LockedFile() {
  // Only a handle that actually opened is closed.
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(ReadBytes(path));
  std::string line;
  while (std::getline(text, line)) {
    // getline splits at '\n' only, so a CRLF file leaves '\r' on each line; removing it makes
    // lines compare alike whatever the line end. A last line without a line end is still kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> FreshSettingsLines(const std::string& destination) {
  // Both video keys name back05.avi in the destination, while Install keeps a trailing backslash
  // that the video path lacks.
  const std::string video = destination + "\\back05.avi";
  return {
      "[Options]",
      "CDROMVideo=" + video,
      "Audio video_path=" + video,
      "CDROMBack=3",
      "VServer Name=media.cantavia.example",
      "VServer Port=3030",
      "Install=" + destination + "\\",
      "Font name=Arial",
      "Background color=0",
      "Border color=0",
      "Color 1=16777215",
      "Color 2=255",
      "Font width=19",
      "Font height=47",
      "Transparent=1",
  };
}

std::set<std::string> EntriesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const package::FolderEntry& entry : package::ListFolder(folder)) names.insert(entry.name);
  return names;
}

std::string ProgramDir() { return ProgramFolder(); }
std::string StagedPackage() { return ProgramDir() + "cvpinst.ilb"; }
std::string StagedFilter(const char* name) { return ProgramDir() + "filters\\" + name; }
std::string ProductFile(const char* name) { return ProgramDir() + "product\\" + name; }

std::string RegisteredServer(const char* classId) {
  const std::string key = std::string(filter_ids::kClassesKey) + "\\" + classId + "\\InprocServer32";
  // Read only as REG_SZ into 1024 bytes; a missing key, another value type or a longer value all
  // give "".
  char value[1024] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(filter_ids::kClassesRoot, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return {};
  return value;
}

void RemoveFilterClasses() {
  for (const auto* filter : {&filter_ids::kCvpro, &filter_ids::kCvpro2}) {
    const std::string key = std::string(filter_ids::kClassesKey) + "\\" + filter->classId;
    // The result is ignored, so a class that was never registered is no failure.
    RegDeleteTreeA(filter_ids::kClassesRoot, key.c_str());
  }
}

namespace {

// The name of a folder's value: its full path, as the log takes it.
std::string VouchingName(const std::string& installFolder) {
  // FullPath, then trailing separators removed, so "C:\app\" and "C:\app" map to the same value
  // name.
  return package::WithoutTrailingSeparators(package::FullPath(installFolder));
}

}  // namespace

// SHA-256 of the text's bytes, written as 64 uppercase hex digits, two per byte: a byte 0x0a
// becomes "0A". The 3-char buffer holds both digits and the terminator.
std::string LogDigest(const std::string& text) {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text.data()),
                                     text.size());
  std::string hex;
  for (const CryptoPP::byte b : digest) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex;
}

void VouchForLog(const std::string& installFolder) {
  // The digest is of the manifest's bytes as they are now, so any later edit of the log stops
  // matching it.
  SetLogVouching(installFolder, LogDigest(ReadBytes(installFolder + "\\" + kManifestName)));
}

void SetLogVouching(const std::string& installFolder, const std::optional<std::string>& value) {
  HKEY created = nullptr;
  // Creates the key when absent, in the 32-bit registry view; a failed ASSERT here returns from
  // this function only, not from the calling test.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallLogsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &created, nullptr),
            ERROR_SUCCESS);
  const win::RegistryKey key(created);
  const std::string name = VouchingName(installFolder);
  if (!value) {
    // No value means delete; the result is ignored, so deleting an absent value passes.
    RegDeleteValueA(key.get(), name.c_str());
    return;
  }
  // size + 1 stores the terminating zero along with the text, as REG_SZ data has it.
  ASSERT_EQ(RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                           static_cast<DWORD>(value->size() + 1)),
            ERROR_SUCCESS);
}

std::optional<std::string> LogVouching(const std::string& installFolder) {
  // Reads the same key, view and value name that SetLogVouching writes.
  return test_support::RegistryString(HKEY_LOCAL_MACHINE, kInstallLogsKey, VouchingName(installFolder),
                                      KEY_WOW64_32KEY);
}

void ForgetLogVouching() { test_support::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kInstallLogsKey); }

// The system's list of files to remove at the next restart.
std::string PendingRenames() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return {};
  // A 64 KiB buffer; the string is cut to the byte count the query reports, and to empty when the
  // value is missing or does not fit.
  std::string value(65536, '\0');
  DWORD size = static_cast<DWORD>(value.size());
  DWORD type = 0;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    size = 0;
  RegCloseKey(key);
  value.resize(size);
  return value;
}

std::vector<std::string> MarkedForRestart() {
  // Pairs of zero-terminated texts: a path in the system's native form
  // ("\??\C:\...") and where it goes, empty for a removal.
  const std::string value = PendingRenames();
  std::vector<std::string> texts;
  // Splits at each zero: "A\0\0B\0C\0\0" gives A, "", B, C, "".
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t end = value.find('\0', at);
    const std::size_t stop = end == std::string::npos ? value.size() : end;
    texts.push_back(value.substr(at, stop - at));
    at = stop + 1;
  }
  std::vector<std::string> marked;
  // Pairs are taken two at a time and an unpaired last text is dropped; in the example, (A, "") is
  // kept as a removal, (B, C) is skipped as a rename, and the trailing "" is left unpaired.
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
    if (!texts[i + 1].empty() || texts[i].empty()) continue;
    std::string path = texts[i];
    if (path.rfind("\\??\\", 0) == 0) path = path.substr(4);
    marked.push_back(path);
  }
  return marked;
}

void ClearPendingRenames() {
  HKEY key;
  // Opened for writing only; when the key cannot be opened nothing is cleared, and the delete's
  // result is ignored.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, "PendingFileRenameOperations");
  RegCloseKey(key);
}

std::wstring PendingRenamesWide() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return {};
  std::wstring value;
  DWORD size = 0;
  // The first query, with no buffer, only reports the size in bytes; the string is sized from it,
  // then cut to what the second read wrote, so the list's terminating zeros stay part of the
  // string.
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
      ERROR_SUCCESS) {
    value.resize(size / sizeof(wchar_t));
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
      size = 0;
    value.resize(size / sizeof(wchar_t));
  }
  RegCloseKey(key);
  return value;
}

void SetPendingRenamesWide(const std::wstring& value) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  // The byte size is value.size() * sizeof(wchar_t): zeros inside value are stored, but
  // std::wstring's own terminator is not, so the caller supplies the list's closing zeros. A
  // failed open returns before this, with nothing to close.
  EXPECT_EQ(RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(value.data()),
                           static_cast<DWORD>(value.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::wstring WideOf(const std::string& ansi) {
  // One wide character per ANSI byte is the most a conversion can produce, so the buffer is large
  // enough; a failed or empty conversion returns "".
  std::wstring wide(ansi.size(), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                                         static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return wide;
}

LinkInfo ReadLink(const std::string& linkFile) {
  LinkInfo info;
  // ComInit is declared before the interface pointers, so they are released before COM is
  // uninitialized at return.
  win::ComInit com;
  win::ComPtr<IShellLinkA> link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
    return info;
  win::ComPtr<IPersistFile> persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, persist.put_void()))) return info;
  wchar_t widePath[MAX_PATH];
  // Length -1 converts the terminator too; a path longer than MAX_PATH fails here and the result
  // stays unloaded.
  if (!MultiByteToWideChar(CP_ACP, 0, linkFile.c_str(), -1, widePath, MAX_PATH)) return info;
  if (FAILED(persist->Load(widePath, STGM_READ))) return info;
  // loaded is set once the shortcut has loaded; each field after it is filled only when its getter
  // succeeds and otherwise keeps its default, with SLGP_RAWPATH giving the path unexpanded.
  info.loaded = true;
  char text[1024];
  if (SUCCEEDED(link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH))) info.path = text;
  if (SUCCEEDED(link->GetDescription(text, sizeof text))) info.description = text;
  if (SUCCEEDED(link->GetArguments(text, sizeof text))) info.arguments = text;
  if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof text))) info.workingDirectory = text;
  int index = -1;
  if (SUCCEEDED(link->GetIconLocation(text, sizeof text, &index))) {
    info.iconPath = text;
    info.iconIndex = index;
  }
  return info;
}

namespace {

// Enciphers the record of the entry file `file` anew under the item
// passphrase, with another location kind and digest where given.
void Reencipher(const std::string& file, const std::string& scratch, std::optional<std::uint8_t> kind,
                std::optional<std::string> digest) {
  // Deciphers the entry into scratch\record, reads its header, copies the remaining bytes to
  // scratch\content, then rewrites the entry file from a new header and that content; an unset
  // kind or digest keeps the header's.
  const std::string itemPassphrase = DecipherText(hidden_texts::kItemPassphrase);
  const std::string plain = scratch + "\\record";
  const std::string content = scratch + "\\content";
  EXPECT_TRUE(package::DecipherEntry(file, plain, itemPassphrase));
  package::ItemHeader header;
  {
    package::File record = package::File::OpenRead(plain);
    EXPECT_EQ(package::ReadItemHeader(record, header), package::HeaderStatus::kOk);
    std::string rest;
    char chunk[4096];
    // Reads in 4 KiB chunks until Read returns 0; the block ends the record before the entry file
    // is rewritten.
    for (std::size_t n; (n = record.Read(chunk, sizeof chunk)) > 0;) rest.append(chunk, n);
    WriteBytes(content, rest);
  }
  package::EncipherItemRecord(package::EncodeItemHeader(kind.value_or(header.locationKind), header.fileName,
                                                        digest.value_or(header.digest)),
                              content, itemPassphrase, file);
}

// The sample package copied to `path`, each entry passed through `change`
// (item name, extracted entry file, scratch folder); an entry for which it
// returns false is left out.
void Repack(const std::string& path,
            const std::function<bool(const std::string&, const std::string&, const std::string&)>& change) {
  const std::string password = DecipherText(hidden_texts::kArchivePassword);
  // The scratch folder sits beside the output, named after it with ".entries", and is removed at
  // the end.
  const std::string scratch = path + ".entries";
  MakeFolder(scratch);
  {
    package::ZipReader reader(StagedPackage());
    package::ZipWriter writer(path);
    for (const std::string& name : reader.EntryNames()) {
      // Replace lets each extraction overwrite a file left from an earlier one of the same name.
      reader.ExtractEntry(name, password, scratch, package::ExistingFile::Replace);
      const std::string file = package::ZipReader::OutputPath(scratch, name);
      // "item.cry" becomes "item", the name that callbacks compare against.
      const std::string item = name.substr(0, name.size() - 4);  // without ".cry"
      if (!change(item, file, scratch)) continue;
      // Kept entries go back under their own name and the same archive password; a dropped one
      // never reaches the writer.
      writer.AddFile(name, file, password);
    }
    // The writer is closed and the reader destroyed with the block, before RemoveTree deletes the
    // scratch folder.
    writer.Close();
  }
  RemoveTree(scratch);
}

void Corrupt(const std::string& file) {
  std::string bytes = ReadBytes(file);
  // XOR with 0x5A flips four bits of the middle byte: in a 10-byte file, byte 5.
  bytes[bytes.size() / 2] ^= 0x5A;
  WriteBytes(file, bytes);
}

}  // namespace

void MakeDamagedPackage(const std::string& path, int itemNumber, Damage damage) {
  const std::string damagedItem = ItemName(itemNumber);
  Repack(path, [&](const std::string& item, const std::string& file, const std::string& scratch) {
    // Names compare without regard to case; every other entry passes through unchanged.
    if (_stricmp(item.c_str(), damagedItem.c_str()) != 0) return true;
    switch (damage) {
      case Damage::OmitEntry:
        return false;
      case Damage::WrongDigest:
        // Re-enciphered under the item passphrase with another digest.
        Reencipher(file, scratch, std::nullopt, std::string(32, 'A'));
        return true;
      case Damage::CorruptEntry:
        Corrupt(file);
        return true;
    }
    // Reached only for a value outside the enum, which keeps the entry.
    return true;
  });
}

void MakePackageWithKinds(const std::string& path, const std::map<std::string, std::uint8_t>& kinds,
                          int corruptItem) {
  // A corruptItem of 0 or less leaves corrupt empty, meaning no item is damaged.
  const std::string corrupt = corruptItem > 0 ? ItemName(corruptItem) : std::string();
  Repack(path, [&](const std::string& item, const std::string& file, const std::string& scratch) {
    // A kind change is re-enciphered first, so an item that is also corrupted has its new
    // ciphertext damaged.
    if (const auto kind = kinds.find(item); kind != kinds.end()) Reencipher(file, scratch, kind->second, {});
    if (!corrupt.empty() && _stricmp(item.c_str(), corrupt.c_str()) == 0) Corrupt(file);
    return true;
  });
}

void MakePackageWithContent(const std::string& path, const std::string& item, const std::string& content) {
  Repack(path, [&](const std::string& name, const std::string& file, const std::string& scratch) {
    if (_stricmp(name.c_str(), item.c_str()) != 0) return true;
    const std::string itemPassphrase = DecipherText(hidden_texts::kItemPassphrase);
    const std::string plain = scratch + "\\record";
    EXPECT_TRUE(package::DecipherEntry(file, plain, itemPassphrase));
    package::ItemHeader header;
    {
      package::File record = package::File::OpenRead(plain);
      EXPECT_EQ(package::ReadItemHeader(record, header), package::HeaderStatus::kOk);
    }
    const std::string replaced = scratch + "\\content";
    WriteBytes(replaced, content);
    package::EncipherItemRecord(
        package::EncodeItemHeader(header.locationKind, header.fileName, package::FileDigest(replaced)),
        replaced, itemPassphrase, file);
    return true;
  });
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::string base = folder;
  // FilesUnder gives relative names; a trailing backslash is added so each joins into a full path
  // for reading.
  if (!base.empty() && base.back() != '\\') base += '\\';
  for (const std::string& name : FilesUnder(folder)) files[name] = ReadBytes(base + name);
  return files;
}

OldScratchFolder::OldScratchFolder(OldScratch kind, const std::string& root,
                                   const std::string& temporaryFolder)
    : kind_(kind),
      temporaryFolder_(temporaryFolder),
      elsewhere_(root + "Documents"),
      old_(temporaryFolder + "cvpinst") {
  // The documents folder holds a read-only letter; Link makes old_ a symbolic link to that folder,
  // Folder makes a real folder with a hidden file, and the snapshots taken afterwards are the
  // baseline for ExpectLeftAsItWas.
  MakeFolder(elsewhere_);
  WriteBytes(elsewhere_ + "\\letter.txt", "a letter");
  SetFileAttributesA((elsewhere_ + "\\letter.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  if (kind_ == OldScratch::Link) {
    EXPECT_TRUE(MakeSymbolicLink(old_, elsewhere_));
  } else {
    MakeFolder(old_);
    WriteBytes(old_ + "\\work.cry", "another program's");
    SetFileAttributesA((old_ + "\\work.cry").c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  documents_ = Snapshot(elsewhere_);
  scratch_ = Snapshot(old_);
}

OldScratchFolder::~OldScratchFolder() {
  // Only the link of the Link kind is removed here; the folders that were made stay.
  if (kind_ == OldScratch::Link) RemoveSymbolicLink(old_);
}

void OldScratchFolder::ExpectLeftAsItWas() const {
  EXPECT_EQ(Snapshot(elsewhere_), documents_);
  EXPECT_EQ(Snapshot(old_), scratch_);
  // The temporary folder must hold exactly "cvpinst": anything else left there fails.
  EXPECT_EQ(EntriesIn(temporaryFolder_), std::set<std::string>{"cvpinst"});
}

void MakeEmptyPackage(const std::string& path) {
  package::ZipWriter writer(path);
  // Closed without any AddFile, so the archive has no entries.
  writer.Close();
}

}  // namespace fixture
