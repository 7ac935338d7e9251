// Fuzz target: payload items deciphered on every core against the cipher
// library's own class and against the calling thread alone. All must give
// the same plain text or refuse for the same reason (and the pipeline hands
// on the same bytes as the calling thread alone, also when it refuses). The
// first byte picks the case:
//   bit 0 clear: the rest is the cipher text as it stands (mostly refused at
//                the key check, also for every length below it);
//   bit 0 set:   the rest is a plain text, repeated `byte 1` times (to reach
//                chunks beyond the first), enciphered under the passphrase,
//                and then damaged: byte 2 is xored into the cipher text at
//                the position bytes 3-4 name (nothing when byte 2 is 0), and
//                byte 5 cuts that many bytes off its end.
// Bits 1-2 of the first byte choose 1 to 4 threads, bits 3-7 the size of the
// pieces the cipher text is fed in.
#include <cryptopp/default.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "package/parallel_decipher.h"

namespace {

using package::DecipherOutcome;

constexpr std::string_view kPassphrase = fuzz::kItemPassphrase;
constexpr std::size_t kPlainHead = 6;  // bytes 1-5 describe a plain-text case
// Enough for three chunks: the ring of chunks in flight and the held-back
// last chunk are all reached.
constexpr std::size_t kLargestPlain = 3 * package::ParallelDecipher::kChunkSize + 100;

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

std::string Encipher(const std::string& plain) {
  std::string cipher;
  CryptoPP::StringSource source(plain, true,
                                new CryptoPP::LegacyEncryptorWithMAC(Bytes(kPassphrase), kPassphrase.size(),
                                                                     new CryptoPP::StringSink(cipher)));
  return cipher;
}

DecipherOutcome LibraryDecipher(const std::string& cipher, std::string& plain) {
  try {
    CryptoPP::StringSource source(
        cipher, true,
        new CryptoPP::LegacyDecryptorWithMAC(Bytes(kPassphrase), kPassphrase.size(),
                                             new CryptoPP::StringSink(plain), true));
  } catch (const CryptoPP::MACBadErr&) {
    return DecipherOutcome::kMacMismatch;
  } catch (const CryptoPP::KeyBadErr&) {
    return DecipherOutcome::kKeyRefused;
  } catch (const CryptoPP::InvalidCiphertext&) {
    return DecipherOutcome::kCiphertextInvalid;
  }
  return DecipherOutcome::kDeciphered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const unsigned threads = 1 + ((mode >> 1) & 3);
  const std::size_t piece = 1 + (static_cast<std::size_t>(mode >> 3) * 4099);

  std::string cipher;
  if ((mode & 1) == 0) {
    cipher.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    if (size < kPlainHead) return 0;
    const std::string unit(reinterpret_cast<const char*>(data + kPlainHead), size - kPlainHead);
    std::string plain;
    for (unsigned i = 0; i <= data[1] && plain.size() + unit.size() <= kLargestPlain; ++i) plain += unit;
    cipher = Encipher(plain);
    if (data[2] != 0) {
      const std::size_t at = (data[3] | (std::size_t{data[4]} << 8)) % cipher.size();
      cipher[at] = static_cast<char>(cipher[at] ^ data[2]);
    }
    cipher.resize(cipher.size() - std::min<std::size_t>(data[5], cipher.size()));
  }

  std::string expectedPlain;
  const DecipherOutcome expected = LibraryDecipher(cipher, expectedPlain);

  // Fed alike to the pipeline of `threads` workers and to the calling
  // thread alone.
  const auto run = [&](unsigned threadCount, std::string& plain) {
    package::ParallelDecipher decipher(
        kPassphrase,
        [&](const std::uint8_t* bytes, std::size_t count) {
          plain.append(reinterpret_cast<const char*>(bytes), count);
        },
        threadCount);
    for (std::size_t at = 0; at < cipher.size(); at += piece) {
      decipher.Put(cipher.data() + at, std::min(piece, cipher.size() - at));
    }
    return decipher.Finish();
  };
  std::string plain;
  const DecipherOutcome outcome = run(threads, plain);
  std::string alonePlain;
  const DecipherOutcome alone = run(1, alonePlain);

  // The same refusal and the same bytes handed on, whatever the outcome.
  FUZZ_CHECK(outcome == alone, std::string("outcome ") + OutcomeName(outcome) +
                                   ", the calling thread's alone " + OutcomeName(alone));
  FUZZ_CHECK(plain == alonePlain, "handed on " + std::to_string(plain.size()) +
                                      " bytes, the calling thread alone " +
                                      std::to_string(alonePlain.size()));
  FUZZ_CHECK(outcome == expected,
             std::string("outcome ") + OutcomeName(outcome) + ", the library's " + OutcomeName(expected));
  if (expected == DecipherOutcome::kDeciphered) {
    FUZZ_CHECK(plain == expectedPlain, "plain text of " + std::to_string(plain.size()) +
                                           " bytes, the library's " + std::to_string(expectedPlain.size()));
  }
  return 0;
}
