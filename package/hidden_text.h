#pragma once
// Hidden texts: texts the setup program holds only as the hexadecimal digits
// of their ciphertext (password-based, DES-EDE2 / SHA-1 with an
// authentication code), deciphered at the moment of use.
#include <string>
#include <string_view>

#include "package/file_ops.h"

namespace package {

// A hidden text that does not decipher under the passphrase: wrong
// passphrase, damaged or cut-off digits.
class HiddenTextError : public PackageError {
 public:
  using PackageError::PackageError;
};

// Held around every encryption of this process. The encryptor derives its
// salt from the passphrase, the time and the process's clock(), which on
// Windows counts milliseconds: two encryptions within one tick would share
// their salt. The guard waits until the clock has moved past the end of the
// previous encryption.
class FreshSalt {
 public:
  FreshSalt();
  ~FreshSalt();
  FreshSalt(const FreshSalt&) = delete;
  FreshSalt& operator=(const FreshSalt&) = delete;
};

}  // namespace package

// Enciphers `plain` under `passphrase` (a fresh salt every time) and writes
// the ciphertext as upper-case hexadecimal digits without separators.
std::string MakeHiddenText(std::string_view plain, std::string_view passphrase);

// The same form with a salt taken from the text and the passphrase instead
// of a fresh one: the same text under the same passphrase always gives the
// same digits, so that a build that makes its hidden texts makes the same
// program every time. RevealHiddenText reads them like any other. Two
// texts that come out alike are the same text, which is why it is kept for
// the build's texts.
std::string MakeReproducibleHiddenText(std::string_view plain, std::string_view passphrase);

// Deciphers a hidden text. Digits count in either letter case, every other
// character is skipped and a last digit without a partner is dropped; any
// length is accepted. Throws package::HiddenTextError when the passphrase
// check or the authentication code fails.
std::string RevealHiddenText(std::string_view hex, std::string_view passphrase);

// The program's own deciphering under its built-in text passphrase,
// DecipherText, is in program_texts.h (target vur2_texts).
