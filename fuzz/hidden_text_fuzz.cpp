// Fuzz target: the bytes are a hidden text, deciphered under a fixed
// passphrase. It may be refused with package::HiddenTextError, nothing else.
// It must be refused, or deciphered to the same text, as the cipher
// library's own LegacyDecryptorWithMAC after the library's hex decoder
// refuses or deciphers it. A text that deciphers must decipher the same with
// every character that is no digit dropped and its letters in lower case.
// The first bytes are also made into a hidden text, which must read back.
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "package/hidden_text.h"

namespace {

// The cipher's key derivation makes every call slow; longer texts add
// little that shorter ones do not reach.
constexpr std::size_t kMaxText = 4096;
constexpr std::size_t kMaxPlain = 256;

// The library's own reading of a hidden text: true and the text, or false.
bool LibraryReveals(std::string_view text, std::string_view passphrase, std::string& plain) {
  const auto bytes = [](std::string_view view) {
    return reinterpret_cast<const CryptoPP::byte*>(view.data());
  };
  try {
    CryptoPP::StringSource source(
        bytes(text), text.size(), true,
        new CryptoPP::HexDecoder(new CryptoPP::LegacyDecryptorWithMAC(
            bytes(passphrase), passphrase.size(), new CryptoPP::StringSink(plain), /*throwException=*/true)));
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

bool IsDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size < kMaxText ? size : kMaxText);

  std::string plain;
  bool revealed = false;
  try {
    plain = RevealHiddenText(text, fuzz::kTextPassphrase);
    revealed = true;
  } catch (const package::HiddenTextError&) {
  }
  std::string libraryPlain;
  const bool libraryRevealed = LibraryReveals(text, fuzz::kTextPassphrase, libraryPlain);
  FUZZ_CHECK(revealed == libraryRevealed,
             revealed ? "revealed a text the library refuses" : "refused a text the library reveals");
  FUZZ_CHECK(!revealed || plain == libraryPlain, "revealed another text than the library");

  if (revealed) {
    std::string digits;
    for (const char c : text) {
      if (IsDigit(c)) digits += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Salt, passphrase check and authentication code take 36 bytes at least.
    FUZZ_CHECK(digits.size() >= 72, "a text of " + std::to_string(digits.size()) + " digits deciphered");
    std::string again;
    try {
      again = RevealHiddenText(digits, fuzz::kTextPassphrase);
    } catch (const package::HiddenTextError& error) {
      FUZZ_CHECK(false, std::string("the bare lower-case digits do not decipher: ") + error.what());
    }
    FUZZ_CHECK(again == plain, "the bare lower-case digits decipher to another text");
  }

  const std::string_view made = text.substr(0, kMaxPlain);
  const std::string hidden = MakeHiddenText(made, fuzz::kTextPassphrase);
  FUZZ_CHECK(hidden.find_first_not_of("0123456789ABCDEF") == std::string::npos,
             "a made hidden text holds other characters than upper-case digits");
  std::string back;
  try {
    back = RevealHiddenText(hidden, fuzz::kTextPassphrase);
  } catch (const package::HiddenTextError& error) {
    FUZZ_CHECK(false, std::string("a made hidden text does not decipher: ") + error.what());
  }
  FUZZ_CHECK(back == made, "a made hidden text reads back as another text");
  return 0;
}
