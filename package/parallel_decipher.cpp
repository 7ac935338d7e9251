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
#include <exception>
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
        workerCount_(WorkerCount(threads)),
        // Three chunks per deciphering thread: each finds the next one
        // waiting while the chunks before it are handed on, also when the
        // reader fills half the ring at a go.
        slots_(workerCount_ > 0 ? 3 * (workerCount_ + 1) : 1) {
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
    PassOnFailure();
    return true;
  }

  DecipherOutcome Finish() {
    if (refused_ || header_.size() < kHeaderLength) return DecipherOutcome::kKeyRefused;
    // The last chunk, here: its last block carries the padding. It is
    // deciphered while the workers are still at the chunks before it (an
    // item of two chunks takes the time of one), and handed on after them.
    const bool wholeBlocks = bodyLength_ != 0 && bodyLength_ % kBlockSize == 0;
    Slot& last = slots_[fillSequence_ % slots_.size()];
    if (wholeBlocks) {
      cbc_.Resynchronize(chain_.data(), kBlockSize);
      cbc_.ProcessData(last.bytes.data(), last.bytes.data(), last.size);
    }
    // What went to the workers is handed on first, whatever the outcome: the
    // sink sees the same bytes as from the calling thread alone, which hands
    // every chunk on at once.
    WaitUntilHandedOn();
    if (!wholeBlocks) return DecipherOutcome::kCiphertextInvalid;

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
    std::vector<byte> bytes;  // kChunkSize once the slot is first filled
    std::size_t size = 0;
    std::array<byte, kBlockSize> chain{};  // the cipher block before this chunk
    bool done = false;                     // deciphered, not yet handed on
  };

  // The worker threads beside the calling one, which deciphers too
  // whenever it would otherwise wait: none where one thread is asked for or
  // there is one processor.
  static unsigned WorkerCount(unsigned asked) {
    return std::clamp(asked != 0 ? asked : std::thread::hardware_concurrency(), 1u, 16u) - 1;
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

  // The slot now being filled with cipher text. When every slot is in use,
  // the reader deciphers chunks itself until half the ring has been handed
  // on (then it fills half the ring at a go: a wait, which costs a call of
  // the system, for every half ring at most, not for every chunk).
  Slot& FillSlot() {
    if (workerCount_ > 0 && fillSequence_ - handedOnSequence_ == slots_.size()) {
      std::unique_lock lock(mutex_);
      HelpUntil(lock, [this] { return ReaderMayGoOn(); });
      handedOnSequence_ = handedOn_;
      if (failure_) std::rethrow_exception(failure_);
    }
    // A small item fills one chunk: the others take no memory.
    Slot& slot = slots_[fillSequence_ % slots_.size()];
    if (slot.bytes.empty()) slot.bytes.resize(kChunkSize);
    return slot;
  }

  // With the lock held, until `ready` holds or the sink has failed: the
  // reader deciphers the chunks no worker has begun (and hands on what is
  // done at the front), and waits only when there are none.
  template <typename Ready>
  void HelpUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!failure_ && !ready()) {
      if (taken_ < submitted_) {
        DecipherNext(cbc_, lock);
        continue;
      }
      readerWaiting_ = true;
      slotFree_.wait(lock);
      readerWaiting_ = false;
    }
  }

  // With the lock held: half the ring is free again, or (at the end) every
  // chunk has been handed on.
  bool ReaderMayGoOn() const {
    return submitted_ - handedOn_ <= slots_.size() / 2 || (handedOn_ == submitted_ && !handingOn_);
  }

  // Hands the filled slot on: to the workers, or, alone, deciphers it and
  // hands its plain text on here.
  void Submit() {
    Slot& slot = slots_[fillSequence_ % slots_.size()];
    slot.chain = chain_;
    std::memcpy(chain_.data(), slot.bytes.data() + slot.size - kBlockSize, kBlockSize);
    ++fillSequence_;
    if (workerCount_ == 0) {
      Decipher(cbc_, slot);
      const std::size_t size = slot.size;
      slot.size = 0;
      Consume(slot.bytes.data(), size);
      return;
    }
    if (threads_.empty()) {
      for (unsigned i = 0; i < workerCount_; ++i) {
        threads_.emplace_back([this] {
          NameThisThread("vur2-decipher");
          Work();
        });
      }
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

  // A worker: deciphers the chunks in the order they come, and whichever
  // thread finds the oldest chunk deciphered hands it on (authentication
  // code and sink) with every deciphered chunk after it, one thread at a
  // time.
  void Work() {
    // Each chunk brings its own chaining block; this one only starts the mode.
    static constexpr byte kUnusedIv[kBlockSize] = {};
    CbcDecryption cbc;
    cbc.SetKeyWithIV(key_, key_.size(), kUnusedIv, kBlockSize);
    std::unique_lock lock(mutex_);
    for (;;) {
      workAvailable_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
      if (stopping_) return;
      DecipherNext(cbc, lock);
    }
  }

  // With the lock held on entry and exit: deciphers with `cbc` the oldest
  // chunk no thread has begun, and hands on what is done at the front unless
  // another thread is at it.
  void DecipherNext(CbcDecryption& cbc, std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[taken_++ % slots_.size()];
    lock.unlock();
    Decipher(cbc, slot);
    lock.lock();
    slot.done = true;
    if (!handingOn_) HandOn(lock);
  }

  // Hands on the deciphered chunks at the front, in order, with the lock
  // held on entry and exit and let go while a chunk is handed on. Once the
  // sink has failed nothing more reaches it.
  void HandOn(std::unique_lock<std::mutex>& lock) {
    handingOn_ = true;
    while (!stopping_ && !failure_ && handedOn_ < taken_) {
      Slot& slot = slots_[handedOn_ % slots_.size()];
      if (!slot.done) break;
      const std::size_t size = slot.size;
      lock.unlock();
      std::exception_ptr failure;
      try {
        Consume(slot.bytes.data(), size);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        // What the sink threw reaches the caller; nothing more is handed on.
        failure_ = failure;
        break;
      }
      slot.done = false;
      slot.size = 0;
      ++handedOn_;
    }
    handingOn_ = false;
    if (readerWaiting_ && (failure_ || ReaderMayGoOn())) slotFree_.notify_one();
  }

  // Passes on to the caller what the sink threw on a worker.
  void PassOnFailure() {
    if (workerCount_ == 0) return;
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

  // Waits until every submitted chunk has been handed on.
  void WaitUntilHandedOn() {
    if (workerCount_ == 0) return;
    std::unique_lock lock(mutex_);
    HelpUntil(lock, [this] { return handedOn_ == submitted_ && !handingOn_; });
    handedOnSequence_ = handedOn_;
    if (failure_) std::rethrow_exception(failure_);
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
  const unsigned workerCount_;
  // The authentication code and the held-back tail belong to whoever hands
  // plain text on: one worker at a time, and the caller once all are done.
  Mac mac_;
  std::vector<byte> tail_;  // plain text held back, at most kMacSize bytes
  CryptoPP::SecByteBlock key_;
  CbcDecryption cbc_;                     // the caller's: key check, the chunks it takes, the last one
  std::vector<byte> header_;              // salt and key check block as they arrive
  std::array<byte, kBlockSize> chain_{};  // the last cipher block handed to the workers
  std::uint64_t bodyLength_ = 0;          // cipher text after the key check block
  bool refused_ = false;

  std::vector<Slot> slots_;
  std::uint64_t fillSequence_ = 0;      // the caller's: chunk being filled; those before it are submitted
  std::uint64_t handedOnSequence_ = 0;  // the caller's last look at handedOn_ (with workers)

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable slotFree_;
  std::uint64_t submitted_ = 0;  // chunks handed to the workers
  std::uint64_t taken_ = 0;      // chunks a worker has begun
  std::uint64_t handedOn_ = 0;   // chunks whose plain text has gone on
  bool handingOn_ = false;       // a worker is handing chunks on
  bool readerWaiting_ = false;   // the reader waits for chunks to be handed on
  std::exception_ptr failure_;   // what the sink threw on a worker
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
