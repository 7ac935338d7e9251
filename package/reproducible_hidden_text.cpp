// The build's hidden texts (cvppack texts), in a file of their own: the
// setup program, which only reads hidden texts, does not carry this code.
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <cstring>

#include "package/hidden_text.h"
#include "package/legacy_key.h"

namespace {

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

}  // namespace

std::string MakeReproducibleHiddenText(std::string_view plain, std::string_view passphrase) {
  // The library's LegacyEncryptorWithMAC, step by step, with its parameters:
  // salt; then in CBC mode under the key and IV mashed from passphrase and
  // salt the key check, the text, its authentication code and the padding.
  using Mac = CryptoPP::HMAC<CryptoPP::SHA1>;
  const CryptoPP::byte* phrase = Bytes(passphrase);

  // The salt: the text's authentication code under the passphrase, so that
  // it tells nothing of the text without the passphrase.
  CryptoPP::byte digest[Mac::DIGESTSIZE];
  Mac saltMac(phrase, passphrase.size());
  static constexpr std::string_view kSaltLabel = "VUR2 hidden text salt";
  saltMac.Update(Bytes(kSaltLabel), kSaltLabel.size());
  saltMac.Update(Bytes(plain), plain.size());
  saltMac.Final(digest);
  const std::string salt(reinterpret_cast<const char*>(digest), package::kLegacySaltLength);
  const auto keyCheck = package::LegacyKeyCheck(phrase, passphrase.size(), Bytes(salt));
  const CryptoPP::SecByteBlock keyAndIv = package::LegacyKeyAndIv(phrase, passphrase.size(), Bytes(salt));
  const CryptoPP::SecByteBlock macKey = package::LegacyMacKey(phrase, passphrase.size());
  Mac mac(macKey, macKey.size());
  mac.Update(Bytes(plain), plain.size());
  mac.Final(digest);

  CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Encryption cipher(keyAndIv, package::kLegacyKeyLength,
                                                            keyAndIv + package::kLegacyKeyLength);
  std::string enciphered = salt;
  CryptoPP::StreamTransformationFilter filter(cipher, new CryptoPP::StringSink(enciphered));
  filter.Put(keyCheck.data(), keyCheck.size());
  filter.Put(Bytes(plain), plain.size());
  filter.Put(digest, Mac::DIGESTSIZE);
  filter.MessageEnd();

  std::string hex;
  CryptoPP::StringSource source(Bytes(enciphered), enciphered.size(), true,
                                new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), /*uppercase=*/true));
  return hex;
}
