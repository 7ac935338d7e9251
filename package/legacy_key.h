#pragma once
// The cipher library's stretching of a passphrase into key material for its
// password-based forms (LegacyEncryptor, LegacyEncryptorWithMAC and their
// decryptors): SHA-1 over a two-byte counter and the input, then
// `iterations - 1` rounds over the whole previous output. The same bytes as
// the library's own, which it keeps to itself.
#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace package {

inline void Mash(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t outLength,
                 unsigned iterations) {
  using Hash = CryptoPP::SHA1;
  using CryptoPP::byte;
  const std::size_t bufferSize = CryptoPP::RoundUpToMultipleOf(outLength, std::size_t{Hash::DIGESTSIZE});
  CryptoPP::SecByteBlock buffer(bufferSize);
  CryptoPP::SecByteBlock output(bufferSize);
  Hash hash;
  const auto counter = [](std::size_t i) {
    return std::array<byte, 2>{static_cast<byte>(i >> 8), static_cast<byte>(i)};
  };
  for (std::size_t i = 0; i < outLength; i += Hash::DIGESTSIZE) {
    hash.Update(counter(i).data(), 2);
    hash.Update(in, inLength);
    hash.Final(output + i);
  }
  for (unsigned round = 1; round < iterations; ++round) {
    std::memcpy(buffer, output, bufferSize);
    for (std::size_t i = 0; i < bufferSize; i += Hash::DIGESTSIZE) {
      hash.Update(counter(i).data(), 2);
      hash.Update(buffer, bufferSize);
      hash.Final(output + i);
    }
  }
  std::memcpy(out, output, outLength);
}

}  // namespace package
