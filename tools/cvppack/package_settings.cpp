/*
 * Loads the packaging tool's input files whole with ReadWholeFile, splits them with Lines and
 * parses them as key=value secrets, as a one-line passphrase or as an items list. Every problem in
 * the input surfaces as an InputError carrying the file path, and errors in an items file also
 * carry the line number. Trim and NextWord treat only space and tab as blanks.
 */
#include "package_settings.h"

#include <set>
#include <string_view>

#include "package/file_names.h"
#include "package/file_ops.h"
#include "package/item_record.h"

namespace cvppack {

namespace {

// Splits on '\n' and drops one trailing '\r'; a final newline adds no empty line, so "a\r\nb\n"
// gives {"a", "b"} while "a\n\nb" keeps the empty middle line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the first blank-separated word of `rest`.
std::string_view NextWord(std::string_view& rest) {
  // Leaves `rest` starting at the blank after the word, so "  core 3 x" gives "core" and leaves "
  // 3 x"; on empty input both are empty.
  rest = Trim(rest);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

std::string Where(const std::string& path, int lineNumber) {
  return path + ":" + std::to_string(lineNumber) + ": ";
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  package::File file = package::File::OpenRead(path);
  if (!file.IsOpen()) throw InputError("cannot open " + path);
  std::string content;
  char chunk[16384];
  for (;;) {
    const std::size_t read = file.Read(chunk, sizeof chunk);
    if (read == 0) break;
    content.append(chunk, read);
  }
  // A zero read ends the loop either way; Failed is what tells a read error from the end of the
  // file.
  if (file.Failed()) throw InputError("cannot read " + path);
  return content;
}

Secrets Secrets::Read(const std::string& path) {
  Secrets secrets;
  secrets.path_ = path;
  for (const std::string& line : Lines(ReadWholeFile(path))) {
    // Lines that are empty, start with '#' or hold no '=' are skipped silently. The key is
    // everything before the first '=', untrimmed, and the value is everything after it, so values
    // may hold '='. A repeated key keeps its last value.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    secrets.values_[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return secrets;
}

// A missing key is an InputError naming the secrets file, so cvppack exits with 2.
const std::string& Secrets::Get(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) throw InputError(path_ + ": no value for " + key);
  return found->second;
}

std::string ReadPassphraseFile(const std::string& path) {
  const std::string content = ReadWholeFile(path);
  // Only the first line counts, without its CR; a file with no newline is taken whole, and an
  // empty file gives an empty passphrase.
  std::string passphrase = content.substr(0, content.find('\n'));
  if (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
  return passphrase;
}

std::vector<ItemLine> ReadItemsFile(const std::string& path) {
  std::vector<ItemLine> items;
  std::set<std::string> seen;
  int lineNumber = 0;
  for (const std::string& line : Lines(ReadWholeFile(path))) {
    // Counted for every line, comments and blanks too, so messages point at the file's real line.
    ++lineNumber;
    std::string_view rest = Trim(line);
    if (rest.empty() || rest[0] == '#') continue;

    const std::string item(NextWord(rest));
    const std::string kindText(NextWord(rest));
    const std::string source(Trim(rest));
    if (kindText.empty() || source.empty()) {
      throw InputError(Where(path, lineNumber) + "expected <item> <location-kind> <source-path>");
    }
    // The entry "<item>.cry" is written as a file of that name when installing.
    if (!file_names::IsSafeFileName(item + ".cry")) {
      throw InputError(Where(path, lineNumber) + "\"" + item + "\" cannot name an entry");
    }
    unsigned kind = 0;
    for (const char c : kindText) {
      // Only digits are accepted, and checking kind > 255 before each multiply keeps the number
      // small: "300" reaches 300 and "12a" becomes 256, both rejected, while "007" gives 7.
      if (c < '0' || c > '9' || kind > 255) {
        kind = 256;
        break;
      }
      kind = kind * 10 + static_cast<unsigned>(c - '0');
    }
    if (kind > 255) {
      throw InputError(Where(path, lineNumber) + "location kind \"" + kindText +
                       "\" is not a number from 0 to 255");
    }
    // Names are compared after ASCII lowering, so "Core" and "core" count as the same item.
    std::string lowered = item;
    for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!seen.insert(lowered).second) {
      throw InputError(Where(path, lineNumber) + "item \"" + item + "\" is listed twice");
    }
    items.push_back({item, static_cast<std::uint8_t>(kind), source, lineNumber});
  }
  return items;
}

}  // namespace cvppack
