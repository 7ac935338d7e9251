/*
 * Tests hiding text under a passphrase as upper-case hex digits and revealing it again, with
 * failures thrown as package::HiddenTextError. Known answers fix the deciphering so that it comes
 * out the same on every system. Round trips check the digit counts that salt, key check,
 * authentication code and block padding produce. Further tests cover fresh random salts,
 * reproducible salts that depend on text and passphrase, lenient reading of digits, and refusal of
 * damaged, cut or wrongly keyed input.
 */
#include "package/hidden_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// Passphrase for every hiding here; the refusal cases use "Kat#Pw8", which differs from it only in
// the last character.
constexpr char kPassphrase[] = "Kat#Pw7";

// The 467-character text of the known answers: printable characters in a
// fixed sequence.
std::string Text467() {
  std::string text;
  // Steps by 7 through the 94 printable characters 0x21 to 0x7E; since 7 and 94 share no factor,
  // each run of 94 holds every one of them once.
  for (int i = 0; i < 467; ++i) text += static_cast<char>(0x21 + (i * 7) % 94);
  return text;
}

// Also true for an empty string, since find_first_not_of then returns npos.
bool IsUpperHex(const std::string& text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

struct KnownAnswer {
  const char* name;
  const char* hiddenText;
  std::string plain;
};

// Hidden texts made once under kPassphrase; they must decipher the same way
// wherever the program runs.
const KnownAnswer kKnownAnswers[] = {
    {"empty", "939BFD22FBB09DC4D5BE3E406D1CB674BD715C0703B5DA9081611C92F141FEB2F4CB1957F52E43B1", ""},
    {"product name",
     "EF7EC5F8D9B783FDBA83B167980A1F0F9A0D090B56E6BC3D51CEAFABE323A5CC0C1787E9F1C48391"
     "7973D4C1F9903CD6E24B36FE3FD7B423D87562D3BA4115D2",
     "Cantavia Player II PRO"},
    {"467 characters",
     "750337AEB3442B38EFC0D50ED595F29726568B9AD8C02A7B731AE7BFB58B25630CF450D1F43A73FB"
     "7FE6B3D188DA74E4CF76CC770C3090D9DD50E1D695870E057AD79FFA3D772840A3C8D52FC9A6F0EA"
     "8162E8864D7B260223B3A98EBC38039E576C8B08095105CA15C35EE1CADB99FA5C62F74C55B46FFD"
     "4434AF1B05B6987842A22F326FCC55B1A1517E5522D71DECC0075CB9AD1353F7B20E10C60480440A"
     "13BA27C282F727C33A3CDCF2AED9BB40EC89CDB4838DB129FBB731D8D36FA4859C49BF68EDD2C6E8"
     "D11B1C76942BAE10DDC2B16274B3C73C3980635B413A65A5DF5FF6AD48C6B0F606FD9E87A71B3F6E"
     "C58F1BDB5B80E79E8DAFF32F32D8BAFCEF47A775695B54B068E6A499B1CA3B36731F3DC8F932B656"
     "21F9B751E507873B1432BBA63E2B35C0988685277A491E7000D5F505321E98DA573EE89FCDEBC87D"
     "D9A2EF3FDA681854E39F38A8490F91B1319F43C389F924388F6E9263EC04EA16B47306DEEA0C58B7"
     "EB14364EE1129404E9EBAB419405FC48B4724AA470E4F4DB0DD0833304D566D5D88C2681DD4DB189"
     "2B12C84263A296F8E1EA57B11FF6F0F8A4B2DC33E1DC9694F38AB0F4367796F04CCF9C8CDEFB518B"
     "5052AE3C090C39C79D4A0320A3834A11DCFC93A13DBC2F69F3638A778B94A09B49DEA490EC21BE74"
     "E9746121F65FFF5DDC9FE47BD82864BF6B3F4F137F457D7B",
     Text467()},
};

TEST(HiddenTextTest, KnownAnswersDecipher) {
  for (const KnownAnswer& answer : kKnownAnswers) {
    SCOPED_TRACE(answer.name);
    EXPECT_EQ(RevealHiddenText(answer.hiddenText, kPassphrase), answer.plain);
  }
  // For empty text, 16 bytes of salt and key check plus 20 of code padded to 24 make 40 bytes, 80
  // digits; for 467 characters, 487 padded to 488, plus 16, make 504 bytes, 1008 digits.
  EXPECT_EQ(std::string(kKnownAnswers[0].hiddenText).size(), 80u);
  EXPECT_EQ(std::string(kKnownAnswers[2].hiddenText).size(), 1008u);
}

TEST(HiddenTextTest, MadeTextsHaveTheirLengthAndReadBack) {
  struct Case {
    std::string plain;
    std::size_t digits;
  };
  // 8 bytes of salt, 8 of key check, 20 of authentication code, padding to
  // whole blocks of 8.
  const Case cases[] = {{"", 80},
                        {"a", 80},
                        {std::string(7, 'x'), 96},
                        {std::string(8, 'x'), 96},
                        {std::string(12, 'x'), 112},
                        {Text467(), 1008}};
  // Padding always adds at least one byte: 12 bytes plus 20 of code make 32, already whole blocks,
  // yet 112 digits (56 bytes) are expected, a full block of padding after the 16 bytes of salt and
  // key check; 7 and 8 bytes both pad to 32 and give 96.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain.size());
    const std::string hidden = MakeHiddenText(c.plain, kPassphrase);
    EXPECT_EQ(hidden.size(), c.digits);
    EXPECT_TRUE(IsUpperHex(hidden)) << hidden;
    EXPECT_EQ(RevealHiddenText(hidden, kPassphrase), c.plain);
  }
}

TEST(HiddenTextTest, EachHidingDrawsAFreshSalt) {
  // The salt is the first 8 bytes (16 digits). Hidings in quick succession,
  // of one text and of different texts, all get salts of their own.
  std::set<std::string> salts;
  for (int i = 0; i < 20; ++i) {
    const std::string plain = i % 2 ? "archive password" : "item passphrase";
    const std::string hidden = MakeHiddenText(plain, kPassphrase);
    salts.insert(hidden.substr(0, 16));
    EXPECT_EQ(RevealHiddenText(hidden, kPassphrase), plain);
  }
  EXPECT_EQ(salts.size(), 20u);
}

TEST(HiddenTextTest, ReproducibleTextsReadBackAndComeOutTheSameEveryTime) {
  const std::string texts[] = {"", "a", std::string(8, 'x'), "Cantavia Player II PRO", Text467()};
  for (const std::string& plain : texts) {
    SCOPED_TRACE(plain.size());
    const std::string hidden = MakeReproducibleHiddenText(plain, kPassphrase);
    EXPECT_EQ(hidden.size(), MakeHiddenText(plain, kPassphrase).size());
    EXPECT_TRUE(IsUpperHex(hidden)) << hidden;
    EXPECT_EQ(RevealHiddenText(hidden, kPassphrase), plain);
    // A second call must give identical digits, so the reproducible salt is not drawn at random.
    EXPECT_EQ(MakeReproducibleHiddenText(plain, kPassphrase), hidden);
    // A passphrase one character off must be refused by a throw rather than read as some other
    // text.
    EXPECT_THROW(RevealHiddenText(hidden, "Kat#Pw8"), package::HiddenTextError);
  }
  // The same digits on every system the build runs on.
  EXPECT_EQ(MakeReproducibleHiddenText("Cantavia Player II PRO", kPassphrase),
            "47C321DB53280B0CA25B446CEE2442318CC399FA8E8A63A763600B3A01F0A448629132B97540DFF9"
            "457F21E4BCD86CA4CA683D213CC1851B68D290BFDBE34B8E");
}

TEST(HiddenTextTest, ReproducibleSaltComesFromTextAndPassphrase) {
  // The salt is the first 8 bytes (16 digits): another text or another
  // passphrase gives another salt.
  const std::pair<std::string, std::string> inputs[] = {
      {"archive password", kPassphrase},
      {"archive passworD", kPassphrase},
      {"item passphrase", kPassphrase},
      {"archive password", "Kat#Pw8"},
      {"", kPassphrase},
      {"", "Kat#Pw8"},
  };
  std::set<std::string> salts;
  for (const auto& [plain, passphrase] : inputs) {
    salts.insert(MakeReproducibleHiddenText(plain, passphrase).substr(0, 16));
  }
  // Six inputs, six distinct salts: changing the case of one letter, the text, or only the
  // passphrase each changes the salt, even for empty text.
  EXPECT_EQ(salts.size(), std::size(inputs));
}

TEST(HiddenTextTest, DigitsAreReadInEitherCaseBetweenOtherCharacters) {
  const std::string plain = "Cantavia Player II PRO";
  const std::string hidden = kKnownAnswers[1].hiddenText;

  std::string lower = hidden;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string spaced;
  for (std::size_t i = 0; i < hidden.size(); ++i) {
    spaced += hidden[i];
    // Puts a space after each pair of digits, and a CR LF in place of that space after every
    // sixteenth digit (i = 15, 31, ...).
    spaced += (i % 16 == 15) ? "\r\n" : (i % 2 ? " " : "");
  }
  // Braces, spaces, a tab, dashes, a colon, and letters and bytes that are no hex digits surround
  // and split the digits; the split falls after digit 40, between two whole bytes, and the front
  // part is lower case.
  std::string mixed = "  {" + lower.substr(0, 40) + "-:g\xe9x-" + hidden.substr(40) + "}\t";

  // A lone trailing digit cannot form a byte, so it is expected to be dropped and leave the same
  // bytes.
  const std::pair<const char*, std::string> forms[] = {
      {"lower case", lower},
      {"spaces and line breaks", spaced},
      {"other characters around", mixed},
      {"a last digit without a partner", hidden + "7"},
  };
  for (const auto& [name, form] : forms) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RevealHiddenText(form, kPassphrase), plain);
  }
}

TEST(HiddenTextTest, TextsOfAnyLengthRoundTrip) {
  std::string plain;
  // 100000 bytes cycling through the values 0 to 250, zero bytes included, far longer than any
  // known answer.
  for (int i = 0; i < 100000; ++i) plain += static_cast<char>(i % 251);
  EXPECT_EQ(RevealHiddenText(MakeHiddenText(plain, kPassphrase), kPassphrase), plain);
}

TEST(HiddenTextTest, TextsThatDoNotDecipherAreRefused) {
  const std::string hidden = kKnownAnswers[1].hiddenText;
  std::string flipped = hidden;
  flipped[hidden.size() / 2] = flipped[hidden.size() / 2] == '0' ? '1' : '0';
  std::string flippedLast = hidden;
  flippedLast.back() = flippedLast.back() == '0' ? '1' : '0';

  // Cutting 2 or 16 digits removes one byte or one 8-byte block; 20 digits are 10 bytes, fewer
  // than the 16 of salt and key check; a megabyte of 'z' yields no digits at all.
  const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
      {"wrong passphrase", {hidden, "Kat#Pw8"}},
      {"digit changed in the middle", {flipped, kPassphrase}},
      {"digit changed in the authentication code", {flippedLast, kPassphrase}},
      {"cut short by one byte", {hidden.substr(0, hidden.size() - 2), kPassphrase}},
      {"cut short by a block", {hidden.substr(0, hidden.size() - 16), kPassphrase}},
      {"shorter than salt and key check", {hidden.substr(0, 20), kPassphrase}},
      {"no digits at all", {"", kPassphrase}},
      {"a megabyte of characters that are no digits", {std::string(1 << 20, 'z'), kPassphrase}},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(RevealHiddenText(input.first, input.second), package::HiddenTextError);
  }
}

}  // namespace
