#pragma once
// The traditional ("ZipCrypto") encryption of ZIP entries: the three keys a
// password makes, and the deciphering of an entry's bytes with them. The one
// implementation behind both the password check on an entry's encryption
// header and the deciphering of its data.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace package {

class TraditionalCipher {
 public:
  // Bytes of the encryption header in front of an encrypted entry's data.
  static constexpr std::size_t kHeaderSize = 12;

  // The keys made from the password's bytes up to its first NUL, if it has
  // one: to the tools that write ZIP archives a password is a C string.
  explicit TraditionalCipher(std::string_view password);

  // Deciphers `size` bytes in place, going on from the bytes deciphered
  // before (the encryption header first, then the entry's data).
  void Decrypt(unsigned char* data, std::size_t size);

 private:
  std::uint32_t key0_ = 0x12345678u;
  std::uint32_t key1_ = 0x23456789u;
  std::uint32_t key2_ = 0x34567890u;
};

}  // namespace package
