#pragma once
// Shortcuts in the product's program group.
#include <string>

// The link file of a caption: `groupDir` (ending in a backslash) + caption +
// ".LNK".
inline std::string ShortcutFile(const std::string& groupDir, const std::string& caption) {
  return groupDir + caption + ".LNK";
}

// Creates the shortcut `caption` to `file` in the install folder
// `destination` (without a trailing backslash). Reports only what the
// component object library refuses; nothing is returned.
void CreateShortcut(const std::string& destination, const std::string& groupDir, const std::string& file,
                    const std::string& caption);
