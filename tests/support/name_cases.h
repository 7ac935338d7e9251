#pragma once
// One table of file names and whether the setup program may write a file of
// that name. Every place that takes a name from outside (item records, the
// ZIP reader, the install log) is tested against the same table, so that the
// places cannot drift apart again.
#include <string>
#include <vector>

namespace support {

struct NameCase {
  std::string name;
  bool safe;
};

inline const std::vector<NameCase>& FileNameCases() {
  static const std::vector<NameCase> cases = {
      {"vur2t.exe", true},
      {"read me.txt", true},
      {"back05.avi", true},
      {"a", true},
      {"...a", true},
      {".hidden", true},
      {"console.log", true},
      {"nullable", true},
      {"COM10", true},
      {"LPT0", true},
      {"\xe9t\xe9.txt", true},
      {std::string(255, 'n'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"a\\b", false},
      {"a/b", false},
      {"C:x", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"tab\there", false},
      {"a\x1f", false},
      {"del\x7f", false},
      {std::string("a\0b", 3), false},
      {"name.", false},
      {"name ", false},
      {"CON", false},
      {"nul.txt", false},
      {"con.txt.bak", false},
      {"Lpt1", false},
      {"com9.log", false},
      {"aux .txt", false},
      {"CONOUT$", false},
      {"conin$.x", false},
      {"COM\xb9", false},
      {"lpt\xb2.txt", false},
      {"LPT\xb3", false},
  };
  return cases;
}

}  // namespace support
