#pragma once
// Which copy of a library Wine's loader takes for a program under test. Wine
// keeps the choice per program in the current user's settings
// (Software\Wine\AppDefaults\<program>\DllOverrides); each program reads it
// as it starts, so a choice made now holds for the programs started next.
// (A started program's environment cannot carry WINEDLLOVERRIDES: Wine gives
// it the value of the driver's own start instead.)
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// For the programs whose file is named `program` ("setup.exe"), the loader
// takes a copy of each of `libraries` ("version.dll") found beside the
// program before Wine's own, as Windows does for a library that is not one
// of its known ones. What was set before is put back when the object goes.
class PreferCopiesBesideTheProgram {
 public:
  PreferCopiesBesideTheProgram(const std::string& program, const std::vector<std::string>& libraries);
  PreferCopiesBesideTheProgram(const PreferCopiesBesideTheProgram&) = delete;
  PreferCopiesBesideTheProgram& operator=(const PreferCopiesBesideTheProgram&) = delete;
  ~PreferCopiesBesideTheProgram();

 private:
  std::string programKey_;
  bool madeProgramKey_ = false;
  bool madeOverridesKey_ = false;
  std::map<std::string, std::optional<std::string>> before_;  // by value name: its text, or none
};

}  // namespace e2e
