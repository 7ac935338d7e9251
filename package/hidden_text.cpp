#include "package/hidden_text.h"

#include <cstdint>

#include "package/parallel_decipher.h"

std::string RevealHiddenText(std::string_view hex, std::string_view passphrase) {
  // Digits count in either letter case; every other character is skipped,
  // and a last digit without a partner is dropped.
  std::string enciphered;
  int high = -1;
  for (const char c : hex) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      enciphered += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  // The same form as a payload item's, deciphered the same way (on this
  // thread alone: a text is short).
  std::string plain;
  package::ParallelDecipher decipher(
      passphrase, [&plain](const std::uint8_t* data, std::size_t size) { plain.append(data, data + size); },
      1);
  decipher.Put(enciphered.data(), enciphered.size());
  const package::DecipherOutcome outcome = decipher.Finish();
  if (outcome != package::DecipherOutcome::kDeciphered)
    throw package::HiddenTextError(std::string("The hidden text does not decipher: ") +
                                   package::OutcomeName(outcome));
  return plain;
}
