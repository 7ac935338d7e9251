#pragma once
// The system's list of files to remove or rename at the next restart
// (PendingFileRenameOperations). An uninstall marks there what it cannot
// remove at once; an install that follows before that restart, once it has
// succeeded, takes out the removals of the product's own names, so that the
// restart never takes a fresh install's files. Every other entry is another
// program's business and stays exactly as it is stored.
#include <optional>
#include <string>
#include <vector>

#include "platform/exceptions.h"

// The list could not be read or written.
class EPendingRemovalsError : public Exception {
 public:
  using Exception::Exception;
};

// The product's names whose removal an install takes out of the list, as
// full paths: the product's files in the install folder (manual\vur2.html
// among them), the manual folder, the install folder itself and
// `filterLibraries` (the filter libraries of the system folder, full paths).
// A name that a file was set aside under (file_ops.h IsAsideName) is not
// among them: such a file is an earlier install's and still goes.
std::vector<std::string> ProductPlaces(const std::string& installFolder,
                                       const std::vector<std::string>& filterLibraries);

// What a take-out changed, kept so that it can be put back.
class PendingRemovalsChange {
 public:
  // True when the take-out wrote the list.
  bool Changed() const { return found_ != left_; }
  // The list as the take-out found it again, as long as it still stands as
  // the take-out left it; a list that another program has changed since
  // stays as it is. Raises nothing: what cannot be put back stays taken out.
  void PutBack() const;

 private:
  friend PendingRemovalsChange TakeOutPendingRemovals(const std::vector<std::string>& places);
  // The value's bytes as stored; none when there is no value.
  std::optional<std::string> found_, left_;
};

// Takes out of the list every removal (an entry whose second text is empty)
// of one of `places` (full paths), compared without regard to letter case.
// Renames stay, whatever they name. An entry whose path has no spelling in
// the ANSI code page that comes back to the same characters is never one of
// `places`. Every other entry stays byte for byte, in its order; the list is
// written only when it changed, and deleted when nothing is left of it.
// Raises EPendingRemovalsError when the list cannot be read or written; the
// list is then as it was.
PendingRemovalsChange TakeOutPendingRemovals(const std::vector<std::string>& places);
