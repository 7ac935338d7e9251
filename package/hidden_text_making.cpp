// The packaging side of hidden texts: making them, each under a fresh salt.
// Kept apart from the revealing side, so that the setup program, which only
// deciphers, carries none of the enciphering.
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <ctime>
#include <mutex>
#include <thread>

#include "package/hidden_text.h"

namespace {

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

std::mutex saltMutex;
std::clock_t lastEncryptionEnd = -1;

}  // namespace

namespace package {

FreshSalt::FreshSalt() {
  saltMutex.lock();
  std::clock_t now;
  while ((now = std::clock()) != static_cast<std::clock_t>(-1) && now <= lastEncryptionEnd) {
    std::this_thread::yield();
  }
}

FreshSalt::~FreshSalt() {
  lastEncryptionEnd = std::clock();
  saltMutex.unlock();
}

}  // namespace package

std::string MakeHiddenText(std::string_view plain, std::string_view passphrase) {
  std::string hex;
  const package::FreshSalt freshSalt;
  CryptoPP::StringSource source(
      Bytes(plain), plain.size(), true,
      new CryptoPP::LegacyEncryptorWithMAC(
          Bytes(passphrase), passphrase.size(),
          new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), /*uppercase=*/true)));
  return hex;
}
