#pragma once
// The setup program's own use of its hidden texts (target vur2_texts): the
// built-in text passphrase and the item passphrase come from the generated
// hidden_texts.h, which only the program and its tests link. The portable
// forms these build on, with the passphrase as an argument, are in
// hidden_text.h and payload_item.h.
#include <string>
#include <string_view>

#include "package/payload_item.h"

// Deciphers one of the program's hidden texts under the built-in text
// passphrase. The result is one shared text that the next call replaces:
// callers copy it at once and keep no reference. Every call deciphers anew;
// nothing is cached. Throws package::HiddenTextError for a text that was not
// made under the built-in passphrase (the shared text is then empty).
const std::string& DecipherText(std::string_view hiddenText);

#ifdef _WIN32
// Installs one payload item under the program's item passphrase, deciphered
// anew for each call, with the system's folders; results and errors as for
// the portable DecipherItemFile.
bool DecipherItemFile(const std::string& entryPath, const std::string& tempFilePath,
                      std::string* targetPath = nullptr, const package::TargetCheck& beforeTarget = {});
#endif
