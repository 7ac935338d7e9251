#include "package/parallel_decipher.h"

#include <cryptopp/des.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/legacy_key.h"
#include "package/thread_name.h"

namespace package {

namespace {

using CryptoPP::byte;
using Mac = CryptoPP::HMAC<CryptoPP::SHA1>;
using BlockCipher = CryptoPP::DES_EDE2;
using CbcDecryption = CryptoPP::CBC_Mode<BlockCipher>::Decryption;

// The parameters of the library's legacy password-based form.
constexpr std::size_t kBlockSize = kLegacyBlockSize;
constexpr std::size_t kKeyLength = kLegacyKeyLength;
constexpr std::size_t kSaltLength = kLegacySaltLength;
constexpr std::size_t kHeaderLength = kSaltLength + kBlockSize;  // salt and key check block
constexpr std::size_t kMacSize = Mac::DIGESTSIZE;
static_assert(kBlockSize == BlockCipher::BLOCKSIZE && kKeyLength == BlockCipher::DEFAULT_KEYLENGTH);

static_assert(ParallelDecipher::kChunkSize % kBlockSize == 0);

}  // namespace

class ParallelDecipher::Impl {
 public:
  Impl(std::string_view passphrase, PlainSink sink, unsigned threads)
      : passphrase_(reinterpret_cast<const byte*>(passphrase.data()), passphrase.size()),
        sink_(std::move(sink)),
        threadCount_(ThreadCount(threads)),
        // Three chunks per thread: the worker finds one waiting while the
        // caller deciphers one itself.
        slots_(threadCount_ > 1 ? 3 * threadCount_ : 1) {
    const CryptoPP::SecByteBlock macKey = LegacyMacKey(passphrase_, passphrase_.size());
    mac_.SetKey(macKey, macKey.size());
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  bool Put(const byte* data, std::size_t size) {
    if (refused_) return false;
    if (header_.size() < kHeaderLength) {
      const std::size_t take = std::min(size, kHeaderLength - header_.size());
      header_.insert(header_.end(), data, data + take);
      data += take;
      size -= take;
      if (header_.size() < kHeaderLength) return true;
      if (!CheckKey()) {
        refused_ = true;
        return false;
      }
    }
    while (size > 0) {
      Slot& slot = FillSlot();
      // The last chunk is held back until the end of the input: only then
      // is it known to hold the padding.
      if (slot.size == kChunkSize) {
        Submit();
        continue;
      }
      const std::size_t take = std::min(size, kChunkSize - slot.size);
      std::memcpy(slot.bytes.data() + slot.size, data, take);
      slot.size += take;
      bodyLength_ += take;
      data += take;
      size -= take;
    }
    ConsumeFinished(false);
    return true;
  }

  DecipherOutcome Finish() {
    if (refused_ || header_.size() < kHeaderLength) return DecipherOutcome::kKeyRefused;
    if (bodyLength_ == 0 || bodyLength_ % kBlockSize != 0) return DecipherOutcome::kCiphertextInvalid;
    ConsumeFinished(true);

    // The last chunk, here: its last block carries the padding.
    Slot& last = FillSlot();
    cbc_.Resynchronize(chain_.data(), kBlockSize);
    cbc_.ProcessData(last.bytes.data(), last.bytes.data(), last.size);
    const byte pad = last.bytes[last.size - 1];
    if (pad < 1 || pad > kBlockSize ||
        std::any_of(last.bytes.data() + last.size - pad, last.bytes.data() + last.size,
                    [pad](byte b) { return b != pad; })) {
      return DecipherOutcome::kCiphertextInvalid;
    }
    Consume(last.bytes.data(), last.size - pad);
    if (tail_.size() < kMacSize || !mac_.Verify(tail_.data())) return DecipherOutcome::kMacMismatch;
    return DecipherOutcome::kDeciphered;
  }

 private:
  // One chunk: cipher text, deciphered in place into plain text.
  struct Slot {
    std::vector<byte> bytes = std::vector<byte>(kChunkSize);
    std::size_t size = 0;
    std::array<byte, kBlockSize> chain{};  // the cipher block before this chunk
    bool done = false;
  };

  static unsigned ThreadCount(unsigned asked) {
    const unsigned count = asked != 0 ? asked : std::thread::hardware_concurrency();
    return std::clamp(count, 1u, 16u);
  }

  // Derives key and IV from the passphrase and the salt and checks the key
  // check block against the passphrase's hash with that salt.
  bool CheckKey() {
    const byte* salt = header_.data();
    const byte* keyCheck = header_.data() + kSaltLength;

    const auto expected = LegacyKeyCheck(passphrase_, passphrase_.size(), salt);
    const CryptoPP::SecByteBlock keyAndIv = LegacyKeyAndIv(passphrase_, passphrase_.size(), salt);
    key_.Assign(keyAndIv, kKeyLength);

    cbc_.SetKeyWithIV(key_, key_.size(), keyAndIv + kKeyLength, kBlockSize);
    byte check[kBlockSize];
    cbc_.ProcessData(check, keyCheck, kBlockSize);
    std::memcpy(chain_.data(), keyCheck, kBlockSize);
    return CryptoPP::VerifyBufsEqual(check, expected.data(), kBlockSize);
  }

  // The slot now being filled with cipher text; waits for the oldest chunk
  // when every slot is in use.
  Slot& FillSlot() {
    if (fillSequence_ - consumeSequence_ == slots_.size()) ConsumeOldest();
    return slots_[fillSequence_ % slots_.size()];
  }

  // Hands the filled slot to the workers (or, alone, deciphers it here).
  void Submit() {
    Slot& slot = slots_[fillSequence_ % slots_.size()];
    slot.chain = chain_;
    std::memcpy(chain_.data(), slot.bytes.data() + slot.size - kBlockSize, kBlockSize);
    ++fillSequence_;
    if (threadCount_ == 1) {
      Decipher(cbc_, slot);
      slot.done = true;
      return;
    }
    // The calling thread is one of the deciphering threads: it takes a chunk
    // itself whenever it would otherwise wait.
    if (threads_.empty()) {
      for (unsigned i = 1; i < threadCount_; ++i)
        threads_.emplace_back([this] {
          NameThisThread("vur2-decipher");
          Work();
        });
    }
    {
      std::lock_guard lock(mutex_);
      ++submitted_;
    }
    workAvailable_.notify_one();
  }

  static void Decipher(CbcDecryption& cbc, Slot& slot) {
    cbc.Resynchronize(slot.chain.data(), kBlockSize);
    // CBC decryption in place keeps the last cipher block it needs itself.
    cbc.ProcessData(slot.bytes.data(), slot.bytes.data(), slot.size);
  }

  void Work() {
    // Each chunk brings its own chaining block; this one only starts the mode.
    static constexpr byte kUnusedIv[kBlockSize] = {};
    CbcDecryption cbc;
    cbc.SetKeyWithIV(key_, key_.size(), kUnusedIv, kBlockSize);
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        workAvailable_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
        if (stopping_) return;
        slot = &slots_[taken_++ % slots_.size()];
      }
      Decipher(cbc, *slot);
      {
        std::lock_guard lock(mutex_);
        slot->done = true;
      }
      chunkDone_.notify_all();
    }
  }

  // Passes on every finished chunk at the front of the queue; with `all`,
  // every submitted chunk.
  void ConsumeFinished(bool all) {
    while (consumeSequence_ < fillSequence_) {
      Slot& slot = slots_[consumeSequence_ % slots_.size()];
      if (all) {
        WaitUntilDone(slot);
      } else {
        std::lock_guard lock(mutex_);
        if (!slot.done) return;
      }
      Release(slot);
    }
  }

  void ConsumeOldest() {
    Slot& slot = slots_[consumeSequence_ % slots_.size()];
    WaitUntilDone(slot);
    Release(slot);
  }

  // Waits for a chunk, deciphering meanwhile the chunks no worker has begun.
  void WaitUntilDone(Slot& slot) {
    std::unique_lock lock(mutex_);
    while (!slot.done) {
      if (taken_ < submitted_) {
        Slot& chunk = slots_[taken_++ % slots_.size()];
        lock.unlock();
        Decipher(cbc_, chunk);
        lock.lock();
        chunk.done = true;
        continue;
      }
      chunkDone_.wait(lock);
    }
  }

  void Release(Slot& slot) {
    ++consumeSequence_;
    const std::size_t size = slot.size;
    slot.size = 0;
    // No worker holds the slot now; it is filled anew before it is submitted.
    slot.done = false;
    Consume(slot.bytes.data(), size);
  }

  // Plain text in order. The last bytes are held back: once the input ends,
  // they are the authentication code.
  void Consume(const byte* data, std::size_t size) {
    if (size >= kMacSize) {
      Emit(tail_.data(), tail_.size());
      Emit(data, size - kMacSize);
      tail_.assign(data + size - kMacSize, data + size);
      return;
    }
    tail_.insert(tail_.end(), data, data + size);
    if (tail_.size() > kMacSize) {
      const std::size_t surplus = tail_.size() - kMacSize;
      Emit(tail_.data(), surplus);
      tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(surplus));
    }
  }

  void Emit(const byte* data, std::size_t size) {
    if (size == 0) return;
    mac_.Update(data, size);
    sink_(data, size);
  }

  const CryptoPP::SecByteBlock passphrase_;
  PlainSink sink_;
  const unsigned threadCount_;  // the caller and the workers
  Mac mac_;
  CryptoPP::SecByteBlock key_;
  CbcDecryption cbc_;                     // the caller's: key check, the last chunk, chunks it takes
  std::vector<byte> header_;              // salt and key check block as they arrive
  std::array<byte, kBlockSize> chain_{};  // the last cipher block handed on
  std::vector<byte> tail_;                // plain text held back, at most kMacSize bytes
  std::uint64_t bodyLength_ = 0;          // cipher text after the key check block
  bool refused_ = false;

  std::vector<Slot> slots_;
  std::uint64_t fillSequence_ = 0;     // chunk being filled; those before it are submitted
  std::uint64_t consumeSequence_ = 0;  // next chunk to pass on

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable chunkDone_;
  std::uint64_t submitted_ = 0;  // chunks handed to the workers
  std::uint64_t taken_ = 0;      // chunks a worker has begun
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

ParallelDecipher::ParallelDecipher(std::string_view passphrase, PlainSink sink, unsigned threads)
    : impl_(std::make_unique<Impl>(passphrase, std::move(sink), threads)) {}

ParallelDecipher::~ParallelDecipher() = default;

bool ParallelDecipher::Put(const void* data, std::size_t size) {
  return impl_->Put(static_cast<const CryptoPP::byte*>(data), size);
}

DecipherOutcome ParallelDecipher::Finish() { return impl_->Finish(); }

const char* OutcomeName(DecipherOutcome outcome) {
  switch (outcome) {
    case DecipherOutcome::kDeciphered:
      return "deciphered";
    case DecipherOutcome::kKeyRefused:
      return "key refused";
    case DecipherOutcome::kCiphertextInvalid:
      return "cipher text invalid";
    case DecipherOutcome::kMacMismatch:
      return "MAC mismatch";
  }
  return "?";
}

}  // namespace package
