#pragma once
// The scratch folder of one install run: made new inside the temporary
// folder under a name no one can guess or plant beforehand, open to the
// system and administrators only, and removed with what the run extracted
// into it when the run ends. Nothing that stood in the temporary folder
// before is ever touched, and no link is followed.
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes the folder inside `temporaryFolder` (ending in a backslash). False
  // when no new folder could be made there.
  bool Create(const std::string& temporaryFolder);
  // The folder with a trailing backslash; empty until it is made.
  const std::string& path() const { return path_; }
  // Remembers a file that the run put into the folder, for the clean-up.
  void Extracted(const std::string& name);
  // Deletes the remembered files and removes the folder.
  void Remove();

 private:
  std::string path_;
  std::vector<std::string> names_;
};
