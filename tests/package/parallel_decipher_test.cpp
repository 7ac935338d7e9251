// Deciphering on every core against the cipher library's own class: for
// every input both give the same plain text, or refuse it for the same
// reason.
#include "package/parallel_decipher.h"

#include <gtest/gtest.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/default.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "package/file_ops.h"
#include "support/test_folders.h"

namespace {

using package::DecipherOutcome;
using package::ParallelDecipher;

constexpr char kPassphrase[] = "item-pass-K3w";
constexpr std::size_t kChunk = ParallelDecipher::kChunkSize;

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

std::string Encipher(const std::string& plain, std::string_view passphrase = kPassphrase) {
  std::string cipher;
  CryptoPP::StringSource source(plain, true,
                                new CryptoPP::LegacyEncryptorWithMAC(Bytes(passphrase), passphrase.size(),
                                                                     new CryptoPP::StringSink(cipher)));
  return cipher;
}

struct Result {
  DecipherOutcome outcome;
  std::string plain;  // compared only when deciphered
};

// The library's class, set to raise its refusals.
Result LibraryDecipher(const std::string& cipher, std::string_view passphrase) {
  std::string plain;
  try {
    CryptoPP::StringSource source(
        cipher, true,
        new CryptoPP::LegacyDecryptorWithMAC(Bytes(passphrase), passphrase.size(),
                                             new CryptoPP::StringSink(plain), true));
  } catch (const CryptoPP::MACBadErr&) {
    return {DecipherOutcome::kMacMismatch, {}};
  } catch (const CryptoPP::KeyBadErr&) {
    return {DecipherOutcome::kKeyRefused, {}};
  } catch (const CryptoPP::InvalidCiphertext&) {
    return {DecipherOutcome::kCiphertextInvalid, {}};
  }
  return {DecipherOutcome::kDeciphered, plain};
}

// Ours, fed in pieces of `piece` bytes; `plain` gets every byte handed on,
// whatever the outcome.
DecipherOutcome HandedOn(const std::string& cipher, unsigned threads, std::size_t piece, std::string& plain,
                         std::string_view passphrase = kPassphrase) {
  ParallelDecipher decipher(
      passphrase,
      [&](const std::uint8_t* data, std::size_t size) {
        plain.append(reinterpret_cast<const char*>(data), size);
      },
      threads);
  for (std::size_t at = 0; at < cipher.size(); at += piece) {
    decipher.Put(cipher.data() + at, std::min(piece, cipher.size() - at));
  }
  return decipher.Finish();
}

// Ours, with the plain text kept only when deciphered.
Result ParallelResult(const std::string& cipher, std::string_view passphrase, unsigned threads,
                      std::size_t piece) {
  std::string plain;
  const DecipherOutcome outcome = HandedOn(cipher, threads, piece, plain, passphrase);
  return {outcome, outcome == DecipherOutcome::kDeciphered ? plain : std::string()};
}

struct Feeding {
  unsigned threads;
  std::size_t piece;
};
// The caller alone, with one, two and three worker threads; pieces from a
// single byte to whole chunks and odd sizes that straddle chunk ends.
constexpr Feeding kFeedings[] = {{1, 65536}, {2, 1}, {2, 4093}, {2, kChunk}, {3, 65536}, {4, kChunk + 8}};

// Compares ours with the library for one input under every feeding; the
// library's verdict is returned so that callers can check what the case
// reaches.
DecipherOutcome ExpectSameAsLibrary(const std::string& cipher, std::string_view passphrase,
                                    const std::string& what, bool allFeedings = true) {
  const Result expected = LibraryDecipher(cipher, passphrase);
  for (const Feeding& feeding : kFeedings) {
    // Single-byte pieces only for small inputs: the point is the header and
    // the held-back tail, not the throughput.
    if (feeding.piece == 1 && cipher.size() > 4096) continue;
    if (!allFeedings && feeding.threads != 2) continue;
    const Result actual = ParallelResult(cipher, passphrase, feeding.threads, feeding.piece);
    EXPECT_EQ(OutcomeName(actual.outcome), std::string(OutcomeName(expected.outcome)))
        << what << ", " << feeding.threads << " threads, pieces of " << feeding.piece;
    EXPECT_TRUE(actual.plain == expected.plain)
        << what << ", " << feeding.threads << " threads, pieces of " << feeding.piece << ": plain text of "
        << actual.plain.size() << " bytes, the library's " << expected.plain.size();
  }
  return expected.outcome;
}

TEST(ParallelDecipherTest, EverySmallSizeDeciphersAlike) {
  for (std::size_t size = 0; size <= 100; ++size) {
    const std::string plain = test_support::RandomBytes(size, static_cast<unsigned>(size));
    EXPECT_EQ(ExpectSameAsLibrary(Encipher(plain), kPassphrase, "size " + std::to_string(size)),
              DecipherOutcome::kDeciphered);
  }
}

// Sizes whose cipher text ends up to two blocks before or after the end of
// the first and the fifth chunk (past the ring of chunks in flight).
TEST(ParallelDecipherTest, SizesAroundChunkEndsDecipherAlike) {
  for (std::size_t chunks : {1u, 5u}) {
    const std::size_t boundary = chunks * kChunk;
    // Cipher text after the key check block: the plain text with its
    // 20-byte code, padded to whole blocks (1 to 8 bytes of padding).
    for (std::size_t size = boundary - 44; size <= boundary - 4; ++size) {
      const std::string plain = test_support::RandomBytes(size, static_cast<unsigned>(size));
      EXPECT_EQ(ExpectSameAsLibrary(Encipher(plain), kPassphrase, "size " + std::to_string(size),
                                    /*allFeedings=*/size % 8 == 0),
                DecipherOutcome::kDeciphered);
    }
  }
}

TEST(ParallelDecipherTest, ADamagedByteAtEachPositionIsRefusedAlike) {
  const std::string cipher = Encipher(test_support::RandomBytes(45, 7));
  std::set<DecipherOutcome> reached;
  for (std::size_t at = 0; at < cipher.size(); ++at) {
    for (unsigned char flip : {0x01, 0x80}) {
      std::string damaged = cipher;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      reached.insert(ExpectSameAsLibrary(damaged, kPassphrase,
                                         "byte " + std::to_string(at) + " ^ " + std::to_string(flip)));
    }
  }
  // The salt and the key check block, the padding and the code are each hit.
  EXPECT_TRUE(reached.count(DecipherOutcome::kKeyRefused));
  EXPECT_TRUE(reached.count(DecipherOutcome::kCiphertextInvalid));
  EXPECT_TRUE(reached.count(DecipherOutcome::kMacMismatch));
}

TEST(ParallelDecipherTest, DamageNearChunkEndsIsRefusedAlike) {
  const std::string cipher = Encipher(test_support::RandomBytes(3 * kChunk + 100, 11));
  // The key check block ends at 16; chunks of cipher text start there.
  for (std::size_t boundary : {kChunk, 2 * kChunk, 3 * kChunk}) {
    for (std::size_t at : {boundary + 16 - 9, boundary + 16 - 1, boundary + 16, boundary + 16 + 8}) {
      std::string damaged = cipher;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
      EXPECT_EQ(ExpectSameAsLibrary(damaged, kPassphrase, "byte " + std::to_string(at), false),
                DecipherOutcome::kMacMismatch);
    }
  }
  std::string lastBlock = cipher;
  lastBlock[cipher.size() - 9] = static_cast<char>(lastBlock[cipher.size() - 9] ^ 0x10);
  ExpectSameAsLibrary(lastBlock, kPassphrase, "the block before the last", false);
}

TEST(ParallelDecipherTest, CutAndLengthenedInputsAreRefusedAlike) {
  const std::string cipher = Encipher(test_support::RandomBytes(30, 3));
  std::set<DecipherOutcome> reached;
  for (std::size_t size = 0; size < cipher.size(); ++size) {
    reached.insert(
        ExpectSameAsLibrary(cipher.substr(0, size), kPassphrase, "cut to " + std::to_string(size)));
  }
  for (const std::string& extra : {std::string(1, 'x'), std::string(8, '\x08'), std::string(8, '\0')}) {
    reached.insert(
        ExpectSameAsLibrary(cipher + extra, kPassphrase, "lengthened by " + std::to_string(extra.size())));
  }
  EXPECT_TRUE(reached.count(DecipherOutcome::kKeyRefused));
  EXPECT_TRUE(reached.count(DecipherOutcome::kCiphertextInvalid));

  const std::string large = Encipher(test_support::RandomBytes(2 * kChunk, 5));
  for (std::size_t cut : {std::size_t{1}, std::size_t{8}, std::size_t{9}, kChunk, kChunk + 3}) {
    ExpectSameAsLibrary(large.substr(0, large.size() - cut), kPassphrase,
                        "large cut by " + std::to_string(cut), false);
  }
}

TEST(ParallelDecipherTest, WrongPassphrasesAreRefusedAlike) {
  const std::string plain = test_support::RandomBytes(kChunk + 50, 9);
  const std::string cipher = Encipher(plain);
  const std::string wrong[] = {"",
                               "item-pass-K3W",
                               "item-pass-K3",
                               "item-pass-K3wx",
                               "xtem-pass-K3w",
                               std::string("item-pass-K3w\0", 14)};
  for (const std::string& passphrase : wrong) {
    EXPECT_EQ(ExpectSameAsLibrary(cipher, passphrase, "passphrase \"" + passphrase + "\"", false),
              DecipherOutcome::kKeyRefused);
  }
  // Made under the empty passphrase and under a long one.
  for (const std::string& passphrase : {std::string(), std::string(300, 'p')}) {
    EXPECT_EQ(ExpectSameAsLibrary(Encipher(plain, passphrase), passphrase,
                                  "made under a passphrase of " + std::to_string(passphrase.size())),
              DecipherOutcome::kDeciphered);
  }
}

// Enciphered without an authentication code: key check and padding pass, the
// code check fails, also for plain text too short to hold a code.
TEST(ParallelDecipherTest, AnItemWithoutCodeIsRefusedAlike) {
  for (std::size_t size = 0; size <= 48; ++size) {
    std::string cipher;
    CryptoPP::StringSource source(test_support::RandomBytes(size, 6), true,
                                  new CryptoPP::LegacyEncryptor(Bytes(kPassphrase), sizeof kPassphrase - 1,
                                                                new CryptoPP::StringSink(cipher)));
    EXPECT_EQ(ExpectSameAsLibrary(cipher, kPassphrase, "no code, size " + std::to_string(size)),
              DecipherOutcome::kMacMismatch);
  }
}

// A key check passes by chance for one salt in 2^64; these inputs pass it by
// construction, under a wrong passphrase for the rest: the cipher text and
// code checks must still refuse alike.
TEST(ParallelDecipherTest, ForeignBodyAfterAGoodKeyCheckIsRefusedAlike) {
  const std::string ours = Encipher(test_support::RandomBytes(200, 1));
  const std::string other = Encipher(test_support::RandomBytes(200, 2), "another passphrase");
  // Our salt and key check, the other item's blocks.
  const std::string spliced = ours.substr(0, 16) + other.substr(16);
  EXPECT_NE(ExpectSameAsLibrary(spliced, kPassphrase, "spliced"), DecipherOutcome::kDeciphered);
}

// Refused at the end, after whole chunks went to the workers: the sink has
// had the same bytes as from the calling thread alone.
TEST(ParallelDecipherTest, ARefusalAtTheEndHandsOnWhatTheCallingThreadAloneHandsOn) {
  const std::string cipher = Encipher(test_support::RandomBytes(3 * kChunk, 8));
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    const std::string damaged = cipher.substr(0, cipher.size() - cut);
    std::string alonePlain;
    const DecipherOutcome alone = HandedOn(damaged, 1, 65536, alonePlain);
    EXPECT_NE(alone, DecipherOutcome::kDeciphered);
    EXPECT_GE(alonePlain.size(), 2 * kChunk);
    for (unsigned threads : {2u, 4u}) {
      std::string plain;
      EXPECT_EQ(HandedOn(damaged, threads, 65536, plain), alone) << "cut by " << cut << ", " << threads;
      EXPECT_TRUE(plain == alonePlain) << "cut by " << cut << ", " << threads << " threads: " << plain.size()
                                       << " bytes handed on, alone " << alonePlain.size();
    }
  }
}

TEST(ParallelDecipherTest, SinkErrorsPassOutAndStopTheWorkers) {
  const std::string cipher = Encipher(test_support::RandomBytes(8 * kChunk, 4));
  ParallelDecipher decipher(
      kPassphrase, [](const std::uint8_t*, std::size_t) { throw std::runtime_error("disk full"); }, 2);
  EXPECT_THROW(
      {
        for (std::size_t at = 0; at < cipher.size(); at += 65536) {
          decipher.Put(cipher.data() + at, std::min<std::size_t>(65536, cipher.size() - at));
        }
        decipher.Finish();
      },
      std::runtime_error);
}

#ifdef VUR2_FUZZ_CORPUS
// The pipeline of threads against the calling thread alone over every seed
// of the fuzz corpus, read as cipher text as it stands, without its first
// byte (the targets' choice of case), and enciphered whole: the same
// outcome and the same bytes handed on, also when the input is refused.
TEST(ParallelDecipherTest, TheFuzzCorpusEndsAlikeInThePipelineAndAlone) {
  std::size_t seeds = 0;
  for (const char* target :
       {"parallel_decipher", "payload_item", "hidden_text", "item_header", "zip_reader"}) {
    const std::string folder = std::string(VUR2_FUZZ_CORPUS) + "/" + target;
    for (const package::FolderEntry& entry : package::ListFolder(folder)) {
      if (entry.folder) continue;
      ++seeds;
      const std::string bytes = test_support::ReadBytes(folder + "/" + entry.name);
      const std::string cases[] = {bytes, bytes.substr(std::min<std::size_t>(1, bytes.size())),
                                   Encipher(bytes)};
      for (const std::string& cipher : cases) {
        std::string alonePlain;
        const DecipherOutcome alone = HandedOn(cipher, 1, 65536, alonePlain);
        for (const Feeding& feeding : {Feeding{2, 4093}, Feeding{4, kChunk + 8}}) {
          std::string plain;
          const DecipherOutcome outcome = HandedOn(cipher, feeding.threads, feeding.piece, plain);
          EXPECT_EQ(OutcomeName(outcome), std::string(OutcomeName(alone)))
              << target << "/" << entry.name << ", " << feeding.threads << " threads";
          EXPECT_TRUE(plain == alonePlain)
              << target << "/" << entry.name << ", " << feeding.threads << " threads: " << plain.size()
              << " bytes handed on, alone " << alonePlain.size();
        }
      }
    }
  }
  EXPECT_GE(seeds, 20u) << "the corpus was not found in " << VUR2_FUZZ_CORPUS;
}
#endif

}  // namespace
