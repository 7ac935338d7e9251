#include "package/traditional_cipher.h"

#include <zlib.h>

namespace package {

namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The keys taken on by a plain byte, given as `index`: the byte xor the
// first key's low byte. zlib's CRC table is the one the format's key
// schedule is defined with.
inline void Update(const z_crc_t* table, std::uint32_t& key0, std::uint32_t& key1, std::uint32_t& key2,
                   std::uint32_t index) {
  key0 = table[index] ^ (key0 >> 8);
  key1 = (key1 + (key0 & 0xFFu)) * kMultiplier + 1u;
  key2 = table[(key2 & 0xFFu) ^ (key1 >> 24)] ^ (key2 >> 8);
}

// The byte of the key stream that the third key gives. Only its low 16 bits
// reach bits 8 to 15 of the product, so they need no mask.
inline std::uint32_t StreamByte(std::uint32_t key2) {
  const std::uint32_t t = key2 | 2u;
  return ((t * (t ^ 1u)) >> 8) & 0xFFu;
}

}  // namespace

TraditionalCipher::TraditionalCipher(std::string_view password) {
  const z_crc_t* table = get_crc_table();
  for (const char c : password) {
    if (c == '\0') break;
    Update(table, key0_, key1_, key2_, (key0_ & 0xFFu) ^ static_cast<unsigned char>(c));
  }
}

void TraditionalCipher::Decrypt(unsigned char* data, std::size_t size) {
  // Each byte's key stream depends on the bytes before it: the loop is one
  // chain of dependent steps, kept short by holding the keys in registers
  // across the whole piece and by taking what does not wait for the key
  // stream (the cipher byte's xor with the first key) off that chain.
  const z_crc_t* table = get_crc_table();
  std::uint32_t key0 = key0_;
  std::uint32_t key1 = key1_;
  std::uint32_t key2 = key2_;
  for (unsigned char* const end = data + size; data != end; ++data) {
    const std::uint32_t cipher = *data;
    const std::uint32_t early = cipher ^ (key0 & 0xFFu);
    const std::uint32_t stream = StreamByte(key2);
    *data = static_cast<unsigned char>(cipher ^ stream);
    Update(table, key0, key1, key2, early ^ stream);
  }
  key0_ = key0;
  key1_ = key1;
  key2_ = key2;
}

}  // namespace package
