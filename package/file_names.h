#pragma once
// The rules for the names of the files the setup program writes, reads back
// and removes, kept in one place: the item records, the ZIP reader, the
// install log and the uninstall all use them. Names are byte strings of the
// ANSI code page; on a double-byte code page a trail byte may equal '\' or
// '|', so every scan steps over whole characters.
#include <cstddef>
#include <string_view>

namespace file_names {

// The code page that names are stepped through: the process's ANSI code page
// on Windows. Elsewhere (the packaging tool on Linux) names are UTF-8 or
// single-byte, where no byte of a longer character looks like a separator,
// and bytes are stepped one by one.
unsigned AnsiCodePage();

// Index of the character after the one that starts at `at`.
std::size_t NextCharacter(std::string_view text, std::size_t at, unsigned codePage = AnsiCodePage());

// The first path separator ('\' or '/') at or after `from`, and the last
// one; npos when there is none. Trail bytes of double-byte characters are
// never taken for separators.
std::size_t FindFirstSeparator(std::string_view path, std::size_t from = 0,
                               unsigned codePage = AnsiCodePage());
std::size_t FindLastSeparator(std::string_view path, unsigned codePage = AnsiCodePage());

// A name that opens a device instead of a file, in any letter case, with or
// without an extension or trailing spaces: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-9 and LPT1-9 (also with the code page's superscript 1, 2, 3).
bool IsDeviceName(std::string_view name);

// Why `name` cannot be the name of a file of ours (a text to finish "its
// file name ..."), or nullptr when it can: not empty, "." or "..", no
// control character or DEL, none of < > : " / \ | ? *, not ending in a dot
// or a space (Windows would drop them and name another file), no device.
const char* FileNameFault(std::string_view name, unsigned codePage = AnsiCodePage());
inline bool IsSafeFileName(std::string_view name, unsigned codePage = AnsiCodePage()) {
  return FileNameFault(name, codePage) == nullptr;
}

// A path below some folder, such as "manual\page.html": safe file names
// joined by '\' or '/', without a drive, a leading separator or an empty
// part.
bool IsSafeRelativePath(std::string_view path, unsigned codePage = AnsiCodePage());

}  // namespace file_names
