#pragma once
// The cipher library's stretching of a passphrase into key material for its
// password-based forms (LegacyEncryptor, LegacyEncryptorWithMAC and their
// decryptors): SHA-1 over a two-byte counter and the input, then
// `iterations - 1` rounds over the whole previous output. The same bytes as
// the library's own, which it keeps to itself.
#include <cstddef>
#include <cstdint>

namespace package {

void Mash(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t outLength,
          unsigned iterations);

}  // namespace package
