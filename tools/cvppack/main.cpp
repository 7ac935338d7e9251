// cvppack: makes the install package and the setup program's hidden texts.
//
//   cvppack texts  --secrets FILE --out HEADER
//   cvppack hide   --passphrase-file FILE [--in TEXTFILE]
//   cvppack reveal --passphrase-file FILE [--in HEXFILE]
//   cvppack build  --secrets FILE --items ITEMS --product DIR --out PACKAGE.ilb
//   cvppack verify --secrets FILE --package PACKAGE.ilb
//
// Passwords and passphrases are read from files only, never from the
// command line. Exit codes: 0 done, 1 the work failed (a text that does not
// decipher, an item that fails its check, a file error), 2 bad usage or input.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "package/file_names.h"
#include "package/file_ops.h"
#include "package/hidden_text.h"
#include "package/payload_item.h"
#include "package/zip_reader.h"
#include "package/zip_writer.h"
#include "package_settings.h"

namespace cvppack {
namespace {

// Exit codes: kFailed when the work itself fails, kBadUsage for bad usage or bad input; success
// returns 0 directly.
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Thrown for command-line mistakes; main answers it with the usage text and kBadUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char kUsage[] =
    "usage:\n"
    "  cvppack texts  --secrets FILE --out HEADER\n"
    "  cvppack hide   --passphrase-file FILE [--in TEXTFILE]\n"
    "  cvppack reveal --passphrase-file FILE [--in HEXFILE]\n"
    "  cvppack build  --secrets FILE --items ITEMS --product DIR --out PACKAGE.ilb\n"
    "  cvppack verify --secrets FILE --package PACKAGE.ilb\n";

// The options of one command, `--name value` each.
class Options {
 public:
  // Reads argv from index 2, after the program and the command, as pairs of a name and the next
  // argument. Each name must be in `required` or `optional`. A value is taken as is, even when it
  // begins with "--". A second use of a name throws, and each required name must be present after
  // the loop.
  Options(int argc, char** argv, std::vector<std::string> required, std::vector<std::string> optional) {
    for (int i = 2; i < argc; ++i) {
      const std::string name = argv[i];
      const bool known = Contains(required, name) || Contains(optional, name);
      if (!known) throw UsageError("unknown option " + name);
      if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
      if (!values_.emplace(name, argv[++i]).second) throw UsageError("option " + name + " given twice");
    }
    for (const std::string& name : required) {
      if (!values_.count(name)) throw UsageError("option " + name + " is missing");
    }
  }
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // map::at throws std::out_of_range for an option not given, which main reports as kFailed, so
  // optional options are read only after Has.
  const std::string& operator[](const std::string& name) const { return values_.at(name); }

 private:
  static bool Contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
      if (n == name) return true;
    }
    return false;
  }
  std::map<std::string, std::string> values_;
};

// On Windows the standard streams are switched to binary, so bytes such as CR LF pass through hide
// and reveal unchanged; elsewhere this does nothing.
void UseBinaryStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Takes the whole of --in when it is given, otherwise all of standard input in 16 KiB pieces;
// ferror tells a read error from the end of input.
std::string ReadInput(const Options& options) {
  if (options.Has("--in")) return ReadWholeFile(options["--in"]);
  std::string content;
  char chunk[16384];
  std::size_t read;
  while ((read = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) content.append(chunk, read);
  if (std::ferror(stdin)) throw InputError("cannot read the standard input");
  return content;
}

// A C++ string literal of `text`: printable characters as they are, the
// rest (and the characters that need it) as octal escapes.
std::string CLiteral(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
      literal += c;
    } else {
      char escape[8];
      // Always three octal digits, so a following digit cannot join the escape: byte 0x0A gives
      // \012 and a quote gives \042.
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      literal += escape;
    }
  }
  return literal + "\"";
}

// Writes `content` to `path` through a temporary file, so that a failed run
// leaves an older file as it was.
void WriteFileInPlace(const std::string& path, const std::string& content) {
  // On any failure of writing, closing or renaming, the part file is removed before the error is
  // thrown.
  const std::string part = path + ".part";
  package::File file = package::File::CreateReplacing(part);
  if (!file.IsOpen()) throw package::PackageError("cannot create " + part);
  const bool written = file.Write(content.data(), content.size()) && file.Close();
  if (!written || !package::RenameFile(part, path)) {
    package::RemoveFile(part);
    throw package::PackageError("cannot write " + path);
  }
}

int Texts(const Options& options) {
  const Secrets secrets = Secrets::Read(options["--secrets"]);
  const std::string& passphrase = secrets.Get("text_passphrase");
  // The text passphrase must be exactly 7 characters from 0x20 to 0x7E; once any character falls
  // outside, the loop keeps `printable` false.
  bool printable = passphrase.size() == 7;
  for (const char c : passphrase) printable = printable && c >= 0x20 && c < 0x7F;
  if (!printable) {
    throw InputError(options["--secrets"] + ": text_passphrase must be 7 printable characters");
  }

  struct Text {
    const char* constant;
    const char* key;
  };
  const Text texts[] = {
      {"kArchivePassword", "archive_password"},
      {"kItemPassphrase", "item_passphrase"},
      {"kItemFailureMessage", "item_failure_message"},
      {"kCompletionMessage", "completion_message"},
      {"kInstallFailureMessage", "install_failure_message"},
  };
  // The passphrase goes into the header as a C literal, while each hidden text is placed between
  // quotes exactly as returned.
  std::string header =
      "#pragma once\n"
      "// Made by cvppack texts from the package settings; made afresh by every build.\n"
      "namespace hidden_texts {\n"
      "inline constexpr char kTextPassphrase[] = " +
      CLiteral(passphrase) + ";\n";
  for (const Text& text : texts) {
    const std::string& plain = secrets.Get(text.key);
    // The same settings make the same header, and with it the same program.
    const std::string hidden = MakeReproducibleHiddenText(plain, passphrase);
    // Each hidden text is revealed again before the header is written, so a text that would not
    // read back stops the run with no header changed.
    if (RevealHiddenText(hidden, passphrase) != plain) {
      throw package::PackageError(std::string("the hidden text of ") + text.key + " does not read back");
    }
    header += std::string("inline constexpr char ") + text.constant + "[] = \"" + hidden + "\";\n";
  }
  header += "}  // namespace hidden_texts\n";
  // Reached only after all five texts have passed their read-back check.
  WriteFileInPlace(options["--out"], header);
  return 0;
}

int Hide(const Options& options) {
  const std::string passphrase = ReadPassphraseFile(options["--passphrase-file"]);
  // The hidden text goes to standard output followed by a newline; only the first line of the
  // passphrase file is used.
  std::cout << MakeHiddenText(ReadInput(options), passphrase) << '\n';
  return 0;
}

int Reveal(const Options& options) {
  const std::string passphrase = ReadPassphraseFile(options["--passphrase-file"]);
  const std::string hex = ReadInput(options);
  // Only HiddenTextError is turned into this message and kFailed; input and file errors pass on to
  // main.
  try {
    const std::string plain = RevealHiddenText(hex, passphrase);
    // Written raw with no newline added, so the output is exactly the revealed bytes.
    std::cout.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    std::cout.flush();
    return 0;
  } catch (const package::HiddenTextError&) {
    std::cerr << "cvppack: the text does not decipher under this passphrase "
                 "(wrong passphrase, or damaged or incomplete digits)\n";
    return kFailed;
  }
}

int Build(const Options& options) {
  const Secrets secrets = Secrets::Read(options["--secrets"]);
  const std::string& archivePassword = secrets.Get("archive_password");
  const std::string& itemPassphrase = secrets.Get("item_passphrase");
  const std::vector<ItemLine> items = ReadItemsFile(options["--items"]);
  // An items file holding only blank and comment lines is an input error, exit 2.
  if (items.empty()) throw InputError(options["--items"] + ": lists no items");

  const std::string& productFolder = options["--product"];
  std::vector<std::string> sources;
  // Every source is checked for existence and for a name an installed file may carry before any
  // output is written, so a bad line stops the build with nothing created.
  for (const ItemLine& item : items) {
    const std::string source = package::JoinPath(productFolder, item.sourcePath);
    if (!package::FileExists(source)) {
      throw InputError(options["--items"] + ":" + std::to_string(item.lineNumber) + ": no file " + source);
    }
    if (!file_names::IsSafeFileName(package::NameOf(source))) {
      throw InputError(options["--items"] + ":" + std::to_string(item.lineNumber) + ": \"" +
                       package::NameOf(source) + "\" cannot be the name of an installed file");
    }
    sources.push_back(source);
  }

  // The package is written beside its final name and put in place at the
  // end: a failed run leaves an older package as it was.
  const std::string& out = options["--out"];
  // `part` is the archive being built; `entry` is one scratch file reused for each item in turn,
  // made by MakePayloadItem and then added to the archive as <item>.cry under the archive
  // password.
  const std::string part = out + ".part";
  const std::string entry = out + ".entry";
  try {
    package::ZipWriter zip(part);
    for (std::size_t i = 0; i < items.size(); ++i) {
      package::MakePayloadItem(sources[i], items[i].locationKind, itemPassphrase, entry);
      zip.AddFile(items[i].item + ".cry", entry, archivePassword);
      std::cout << items[i].item << ".cry <- " << sources[i] << " (location kind "
                << static_cast<int>(items[i].locationKind) << ")\n";
    }
    zip.Close();
  } catch (...) {
    package::RemoveFile(entry);
    package::RemoveFile(part);
    // Any failure removes both scratch files and rethrows, so main reports it.
    throw;
  }
  package::RemoveFile(entry);
  // The rename is the only step that replaces an existing package; if it fails, the finished part
  // file is removed too.
  if (!package::RenameFile(part, out)) {
    package::RemoveFile(part);
    throw package::PackageError("cannot put the package in place as " + out);
  }
  std::cout << out << ": " << items.size() << " items\n";
  return 0;
}

int Verify(const Options& options) {
  const Secrets secrets = Secrets::Read(options["--secrets"]);
  const std::string& archivePassword = secrets.Get("archive_password");
  const std::string& itemPassphrase = secrets.Get("item_passphrase");
  const std::string& packagePath = options["--package"];

  package::ZipReader reader(packagePath);
  // Entries are extracted one at a time into this folder, checked and removed; the folder itself
  // is removed after the loop.
  const std::string scratch = packagePath + ".verify";
  if (!package::CreateFolder(scratch)) throw package::PackageError("cannot create " + scratch);

  int passed = 0;
  int failed = 0;
  const auto report = [&](const std::string& name, bool ok, const std::string& detail) {
    std::cout << (ok ? "ok     " : "FAILED ") << name << ": " << detail << '\n';
    ++(ok ? passed : failed);
  };
  for (const std::string& name : reader.EntryNames()) {
    std::string entryPath;
    try {
      // A name must end in ".cry" and have at least one character before it, so ".cry" alone is
      // rejected.
      if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".cry") != 0) {
        report(name, false, "not a payload item (no .cry)");
        continue;
      }
      // Set before extracting, so the catch below can remove a partly written file.
      entryPath = package::ZipReader::OutputPath(scratch, name);
      reader.ExtractEntry(name, archivePassword, scratch, package::ExistingFile::Replace);
      const package::ItemCheck check =
          package::CheckPayloadItem(entryPath, itemPassphrase, package::JoinPath(scratch, "record.tmp"));
      package::RemoveFile(entryPath);
      // Three outcomes in order: the entry does not decipher, the header fails its status, or the
      // digest is compared through Passed().
      if (!check.deciphered) {
        report(name, false, "does not decipher under the item passphrase");
      } else if (check.headerStatus != package::HeaderStatus::kOk) {
        report(name, false, package::Describe(check.headerStatus));
      } else {
        const std::string what =
            check.header.fileName + " (location kind " + std::to_string(check.header.locationKind) + ", " +
            std::to_string(check.contentSize) + " bytes, MD5 " + check.contentDigest + ")";
        // On a mismatch, the detail adds the digest stored in the header next to the computed MD5.
        report(name, check.Passed(),
               check.Passed() ? what : what + " does not match digest " + check.header.digest);
      }
    } catch (const package::PackageError& error) {
      // One entry that cannot be read or checked fails alone; the others
      // are still checked.
      if (!entryPath.empty()) package::RemoveFile(entryPath);
      report(name, false, error.what());
    }
  }
  package::RemoveFolder(scratch);
  // An archive with no entries at all counts as a failure, not as a pass.
  if (passed + failed == 0) {
    std::cerr << "cvppack: " << packagePath << " holds no entries\n";
    return kFailed;
  }
  std::cout << packagePath << ": " << passed << " items ok, " << failed << " failed\n";
  // A single failed entry makes the whole run exit with kFailed.
  return failed == 0 ? 0 : kFailed;
}

int Run(int argc, char** argv) {
  // Each command declares its required and optional options; Options rejects anything else before
  // the command runs.
  if (argc < 2) throw UsageError("no command given");
  const std::string command = argv[1];
  if (command == "texts") return Texts(Options(argc, argv, {"--secrets", "--out"}, {}));
  if (command == "hide") return Hide(Options(argc, argv, {"--passphrase-file"}, {"--in"}));
  if (command == "reveal") return Reveal(Options(argc, argv, {"--passphrase-file"}, {"--in"}));
  if (command == "build") {
    return Build(Options(argc, argv, {"--secrets", "--items", "--product", "--out"}, {}));
  }
  if (command == "verify") return Verify(Options(argc, argv, {"--secrets", "--package"}, {}));
  // Help is matched only as the command word itself; it prints to standard output and exits 0.
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  throw UsageError("unknown command " + command);
}

}  // namespace
}  // namespace cvppack

int main(int argc, char** argv) {
  // Set before anything is read or written, for hide and reveal.
  cvppack::UseBinaryStreams();
  try {
    return cvppack::Run(argc, argv);
  } catch (const cvppack::UsageError& error) {
    std::cerr << "cvppack: " << error.what() << '\n' << cvppack::kUsage;
    return cvppack::kBadUsage;
  } catch (const cvppack::InputError& error) {
    std::cerr << "cvppack: " << error.what() << '\n';
    return cvppack::kBadUsage;
  } catch (const std::exception& error) {
    std::cerr << "cvppack: " << error.what() << '\n';
    return cvppack::kFailed;
  }
}
