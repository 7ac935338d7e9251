// The reader's deciphering of traditional ZIP encryption against minizip's
// own (crypt.h: init_keys and zdecode, a byte at a time), bit for bit.
#include "package/traditional_cipher.h"

#include <gtest/gtest.h>
#include <zlib.h>
// After zlib.h, which it builds on.
#include <crypt.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using package::TraditionalCipher;

std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t x = seed;
  for (unsigned char& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 23);
  }
  return bytes;
}

// minizip's deciphering; the password is a C string to it.
std::vector<unsigned char> MinizipDecrypt(const std::string& password, std::vector<unsigned char> bytes) {
  const z_crc_t* table = get_crc_table();
  unsigned long keys[3];
  init_keys(password.c_str(), keys, table);
  for (unsigned char& b : bytes) {
    char c = static_cast<char>(b);
    zdecode(keys, table, c);
    b = static_cast<unsigned char>(c);
  }
  return bytes;
}

TEST(TraditionalCipher, DeciphersAsMinizipDoes) {
  struct Case {
    std::string password;
    std::size_t size;
  };
  const std::string longPassword(300, 'k');
  const std::vector<Case> cases = {
      {"", 0},
      {"fixture-pw", 0},
      {"fixture-pw", 1},
      {"fixture-pw", 12},
      {"", 13},
      {"x", 4097},
      {"\x80\xFF\xE9t\xE9", 65537},
      {longPassword, 131071},
      // The bytes after a NUL are not part of a C string's password.
      {std::string("ab\0cd", 5), 1000},
      {"sample-archive-8Qz", 3 * 1024 * 1024 + 7},
      {"fuzz-archive-Q2", 5 * 1024 * 1024 + 3},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("password of " + std::to_string(c.password.size()) + " bytes, " + std::to_string(c.size) +
                 " bytes");
    const std::vector<unsigned char> cipherText = RandomBytes(c.size, seed++);
    const std::vector<unsigned char> expected = MinizipDecrypt(c.password, cipherText);

    // In one call.
    std::vector<unsigned char> whole = cipherText;
    TraditionalCipher(c.password).Decrypt(whole.data(), whole.size());
    EXPECT_TRUE(whole == expected);

    // In pieces of uneven sizes, going on from one to the next: the
    // encryption header first, as the reader takes it.
    std::vector<unsigned char> pieces = cipherText;
    TraditionalCipher cipher(c.password);
    std::size_t at = 0;
    for (std::size_t piece = TraditionalCipher::kHeaderSize; at < pieces.size(); piece = piece * 3 + 1) {
      const std::size_t size = std::min(piece, pieces.size() - at);
      cipher.Decrypt(pieces.data() + at, size);
      at += size;
    }
    EXPECT_TRUE(pieces == expected);
  }
}

}  // namespace
