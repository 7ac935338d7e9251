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

// The parameters of the library's legacy password-based form with an
// authentication code (DES-EDE2 in CBC mode, SHA-1, HMAC-SHA-1).
inline constexpr std::size_t kLegacySaltLength = 8;
inline constexpr std::size_t kLegacyBlockSize = 8;
inline constexpr std::size_t kLegacyKeyLength = 16;
inline constexpr unsigned kLegacyIterations = 200;
inline constexpr std::size_t kLegacyMacKeyLength = 16;

// The key check block that follows the salt: the first block of SHA-1 over
// the passphrase and the salt.
inline std::array<std::uint8_t, kLegacyBlockSize> LegacyKeyCheck(const std::uint8_t* passphrase,
                                                                 std::size_t length,
                                                                 const std::uint8_t* salt) {
  std::uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
  CryptoPP::SHA1 hash;
  hash.Update(passphrase, length);
  hash.Update(salt, kLegacySaltLength);
  hash.Final(digest);
  std::array<std::uint8_t, kLegacyBlockSize> check;
  std::memcpy(check.data(), digest, check.size());
  return check;
}

// The cipher's key and IV, one after the other: the passphrase and the salt
// mashed over the form's iterations.
inline CryptoPP::SecByteBlock LegacyKeyAndIv(const std::uint8_t* passphrase, std::size_t length,
                                             const std::uint8_t* salt) {
  CryptoPP::SecByteBlock material(length + kLegacySaltLength);
  if (length != 0) std::memcpy(material, passphrase, length);
  std::memcpy(material + length, salt, kLegacySaltLength);
  CryptoPP::SecByteBlock keyAndIv(kLegacyKeyLength + kLegacyBlockSize);
  Mash(material, material.size(), keyAndIv, keyAndIv.size(), kLegacyIterations);
  return keyAndIv;
}

// The authentication code's key: the passphrase mashed once.
inline CryptoPP::SecByteBlock LegacyMacKey(const std::uint8_t* passphrase, std::size_t length) {
  CryptoPP::SecByteBlock key(kLegacyMacKeyLength);
  Mash(passphrase, length, key, key.size(), 1);
  return key;
}

}  // namespace package
