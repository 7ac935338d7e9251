#pragma once
// The package settings the packaging tool reads: the secrets of the package
// build (passphrases, password and messages), a passphrase file and the list
// of payload items.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvppack {

// Bad input: the message says what and where.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of a file, bytes as they are. Throws InputError.
std::string ReadWholeFile(const std::string& path);

// The secrets file: one `key=value` per line, split at the first '='; blank
// lines and lines starting with '#' are skipped, a CR before the line end is
// dropped.
class Secrets {
 public:
  static Secrets Read(const std::string& path);
  // Throws InputError naming the file when the key is missing.
  const std::string& Get(const std::string& key) const;

 private:
  std::string path_;
  std::map<std::string, std::string> values_;
};

// A passphrase file holds the passphrase on its first line; the line end is
// not part of it.
std::string ReadPassphraseFile(const std::string& path);

struct ItemLine {
  std::string item;  // entry name without ".cry"
  std::uint8_t locationKind;
  std::string sourcePath;  // relative to the product folder
  int lineNumber;
};

// The items file: `<item> <location-kind> <source-path>` per line, `#`
// comments and blank lines skipped; the source path is the rest of the line
// and may hold spaces. Throws InputError for a malformed line, an item name
// that cannot be an entry name, a kind outside 0..255 or an item listed
// twice.
std::vector<ItemLine> ReadItemsFile(const std::string& path);

}  // namespace cvppack
