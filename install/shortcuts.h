#pragma once
// Shortcuts in the product's program group.
#include <string>

#include "install/product_layout.h"

// The link file's name of a caption: caption + ".LNK".
inline std::string ShortcutName(const std::string& caption) {
  return caption + std::string(product::kShortcutSuffix);
}

// The link file of a caption in `groupDir` (ending in a backslash).
inline std::string ShortcutFile(const std::string& groupDir, const std::string& caption) {
  return groupDir + ShortcutName(caption);
}

// Told when the component object library cannot be started for a shortcut.
inline constexpr char kComLibraryNotStarted[] = "COM library could not initialize";

enum class ShortcutOutcome {
  kDone,          // the shortcut was made, or the shell refused it quietly
  kNoComLibrary,  // the component object library could not be started: to be told
};

// Creates the shortcut `caption` to `file` in the install folder
// `destination` (without a trailing backslash). Only a component object
// library that cannot be started is worth telling the user.
ShortcutOutcome CreateShortcut(const std::string& destination, const std::string& groupDir,
                               const std::string& file, const std::string& caption);
