#pragma once
// The install journal: which files this run placed in the install folder.
//
// A failed install removes exactly these files and nothing the folder held
// before; a successful one writes them, as names relative to the install
// folder, into the manifest "vur2.lst" beside the settings file, so that the
// uninstall later removes them too. The manifest is a text file of the ANSI
// code page, one relative name per line ("vur2.exe", "manual\vur2.html").
#include <string>
#include <string_view>
#include <vector>

#include "exceptions.h"

// The manifest could not be written.
class EInstallManifestError : public Exception {
 public:
  using Exception::Exception;
};

// File name of the manifest in the install folder. It does not match the
// uninstall's own pattern "cvp*.*".
inline constexpr char kManifestName[] = "vur2.lst";

// The path as Windows resolves it: full, with backslashes, without "." or
// ".." parts or doubled separators. Empty for an empty path.
std::string FullPathOf(const std::string& path);

// The name of `path` relative to `folder` ("manual\vur2.html") when the path
// lies inside the folder (at any depth), otherwise "". Letter case does not
// count.
std::string RelativeToFolder(const std::string& folder, const std::string& path);

// Adds `path` to the journal when it lies inside `installFolder` and is not
// listed yet; an empty path or one outside the folder is passed over.
void RecordPlacedFile(std::vector<std::string>& journal, const std::string& installFolder,
                      const std::string& path);

// Removes the journal's files that exist, newest first: attributes cleared,
// then deleted; a file with the system attribute stays (as in every sweep of
// the setup program). Subfolders of `installFolder` that held journal files
// are removed afterwards when they are empty. Nothing else is touched.
void RemovePlacedFiles(const std::vector<std::string>& journal, const std::string& installFolder);

// True for a manifest line that names a file inside the install folder: a
// relative name without "..", "." parts, drive, leading separator, wildcard
// or control character.
bool IsSafeManifestEntry(std::string_view entry);

// Writes the manifest into `installFolder`: the journal's files that exist
// there, as relative names, and the manifest itself. Throws
// EInstallManifestError "Unable to write to <path>" when it cannot be
// written.
void WriteInstallManifest(const std::string& installFolder, const std::vector<std::string>& journal);

// The entries of the manifest in `installFolder` that pass
// IsSafeManifestEntry, in file order; none when there is no manifest.
std::vector<std::string> ReadInstallManifest(const std::string& installFolder);
