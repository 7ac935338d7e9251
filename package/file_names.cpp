/*
 * Scans and checks names as byte strings of a code page, with NextCharacter as the one step that
 * keeps a lead byte and its trail byte together. The separator searches and FileNameFault all walk
 * with it. IsSafeRelativePath cuts a path at separators and hands each part to FileNameFault,
 * which also asks IsDeviceName.
 */
#include "package/file_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace file_names {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only ASCII letters fold, so bytes of 0x80 and up must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

unsigned AnsiCodePage() {
#ifdef _WIN32
  return GetACP();
#else
  // A code page of 0 makes NextCharacter step byte by byte.
  return 0;
#endif
}

std::size_t NextCharacter(std::string_view text, std::size_t at, unsigned codePage) {
#ifdef _WIN32
  // A lead byte counts as two only when a byte follows it, so the index never passes text.size().
  if (codePage != 0 && at + 1 < text.size() && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[at])))
    return at + 2;
#else
  (void)codePage;
#endif
  return at + 1;
}

std::size_t FindFirstSeparator(std::string_view path, std::size_t from, unsigned codePage) {
  // The walk starts at 0, not at `from`, so it lands only on character starts; starting inside a
  // character could take a trail byte for a separator.
  for (std::size_t at = 0; at < path.size(); at = NextCharacter(path, at, codePage))
    if (at >= from && IsSeparator(path[at])) return at;
  return std::string_view::npos;
}

std::size_t FindLastSeparator(std::string_view path, unsigned codePage) {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = 0; at < path.size(); at = NextCharacter(path, at, codePage))
    if (IsSeparator(path[at])) last = at;
  return last;
}

bool IsDeviceName(std::string_view name) {
  // Only the part before the first dot counts, trailing spaces dropped: "com1 .txt" gives "com1",
  // a device.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsIgnoringCase(stem, device)) return true;
  if (stem.size() == 4 &&
      (EqualsIgnoringCase(stem.substr(0, 3), "COM") || EqualsIgnoringCase(stem.substr(0, 3), "LPT"))) {
    const auto digit = static_cast<unsigned char>(stem[3]);
    // 1 to 9, and the superscript digits 1, 2 and 3 of the ANSI code page.
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

const char* FileNameFault(std::string_view name, unsigned codePage) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "names a folder";
  for (std::size_t at = 0; at < name.size(); at = NextCharacter(name, at, codePage)) {
    // Only the first byte of each character is tested, so a trail byte equal to '\' or '|' is not
    // refused.
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x20 || byte == 0x7F ||
        std::string_view("<>:\"/\\|?*").find(name[at]) != std::string_view::npos)
      return "holds a character that file names cannot hold";
  }
  if (name.back() == '.' || name.back() == ' ') return "ends in a dot or a space";
  if (IsDeviceName(name)) return "names a device";
  return nullptr;
}

bool IsSafeRelativePath(std::string_view path, unsigned codePage) {
  std::size_t start = 0;
  for (;;) {
    // "manual\page.html" gives "manual", then "page.html". An empty path, a leading or doubled
    // separator or a trailing one yields an empty part, which is refused; "C:" is refused for its
    // ':'.
    const std::size_t end = FindFirstSeparator(path, start, codePage);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? path.size() - start : end - start);
    if (!IsSafeFileName(part, codePage)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace file_names
