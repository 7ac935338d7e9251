#pragma once
// Deciphering of payload items on every core.
//
// A payload item is the password-based DES-EDE2 / SHA-1 form with an
// authentication code: 8 bytes of salt, then in CBC mode the key check
// block, the plain text, its HMAC-SHA1 and PKCS #7 padding. In CBC each
// block's plain text needs only its own cipher block and the one before it,
// so the block cipher work splits into chunks that worker threads decipher
// side by side. The calling thread reads: it fills chunks with cipher text
// and hands them to the workers; only when the ring of chunks in flight is
// full does it decipher chunks itself rather than wait (on many processors
// it keeps up with them and only reads). Whichever thread finds the oldest
// chunk deciphered hands its plain text on, in order, through the
// authentication code to the sink (one thread at a time), and with it every
// deciphered chunk after it; so the sink runs on any of the threads, never
// two calls at once. What the sink throws reaches the caller from Put or
// Finish.
//
// Built from the cipher library's own primitives (DES-EDE2 in CBC
// decryption, SHA-1, HMAC-SHA1) with the library's key derivation, key
// check, padding and authentication code check: every input yields the same
// plain text or the same refusal as the library's LegacyDecryptorWithMAC.
//
// Memory is bounded: a fixed number of chunks is in flight, whatever the
// item's size.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace package {

// How a deciphering ended. The refusals are those of the library's class,
// in the order it finds them.
enum class DecipherOutcome {
  kDeciphered,
  kKeyRefused,         // shorter than salt and key check, or the key check fails (wrong passphrase)
  kCiphertextInvalid,  // no whole, non-empty run of blocks after the key check, or bad padding
  kMacMismatch,        // the authentication code does not match (also: too short to hold one)
};

// A few words for an outcome, for messages and test reports.
const char* OutcomeName(DecipherOutcome outcome);

// Receives the plain text in order, on any of the deciphering threads (on
// the calling one alone when there is no worker); one call at a time. May
// throw; the exception passes out of Put or Finish, and nothing more reaches
// the sink.
using PlainSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

class ParallelDecipher {
 public:
  // Plain text, in pieces of this size, is what one worker deciphers at a
  // time.
  static constexpr std::size_t kChunkSize = 128 * 1024;

  // `threads` deciphering threads, the calling one included; 0 takes one
  // per processor. With one (or one processor) no thread is started and the
  // calling thread does all the work.
  ParallelDecipher(std::string_view passphrase, PlainSink sink, unsigned threads = 0);
  ~ParallelDecipher();
  ParallelDecipher(const ParallelDecipher&) = delete;
  ParallelDecipher& operator=(const ParallelDecipher&) = delete;

  // Feeds the next piece of the enciphered item. Returns false once the
  // item is known to be refused (the key check failed); further input is
  // then ignored. Plain text reaches the sink as soon as it is deciphered,
  // but the caller keeps it only if Finish returns kDeciphered.
  bool Put(const void* data, std::size_t size);

  // Ends the input: deciphers what is left, checks the padding and the
  // authentication code. Call once.
  DecipherOutcome Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace package
