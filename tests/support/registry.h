#pragma once
// Registry keys and the system's list of installed programs, as the tests of
// the install and the end-to-end scenarios check them.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// `view` chooses the registry's 32-bit or 64-bit view (KEY_WOW64_32KEY,
// KEY_WOW64_64KEY); 0 reads the view of the running program.
bool RegistryKeyExists(HKEY root, const std::string& subKey, REGSAM view = 0);
// A string value of a key (empty name: the default value).
std::optional<std::string> RegistryString(HKEY root, const std::string& subKey, const std::string& name,
                                          REGSAM view = 0);
// Deletes a key with everything below it; a missing key is no error.
void DeleteRegistryTree(HKEY root, const std::string& subKey);

// The system's list of installed programs as Wine's own client of it prints
// it ("uninstaller --list"): "key|||DisplayName" a line.
std::vector<std::string> ListedPrograms();

}  // namespace test_support
