// The cipher library declares a few templates as instantiated elsewhere and
// instantiates them only in its collection object of public-key code. A
// program that names them would link in all of that code (big-number
// arithmetic, elliptic curves, signature schemes) and never run it. They are
// instantiated here instead, for the Windows programs that link the library
// statically.
//
// Two functions of the big-number code are named by the library's filters
// and error messages; they are defined here in the form these programs
// need. Should the big-number code ever be linked in after all, the link
// fails on the double definitions instead of growing unnoticed.
#include <cryptopp/algparam.h>
#include <cryptopp/filters.h>
#include <cryptopp/misc.h>

#include <string>
#include <typeinfo>

namespace CryptoPP {

template class AlgorithmParametersTemplate<bool>;
template class AlgorithmParametersTemplate<int>;
template class AlgorithmParametersTemplate<ConstByteArrayParameter>;
template class StringSinkTemplate<std::string>;

// The library hands an int parameter to a caller that asks for a big number
// through this. No parameter of the ciphers, hashes and filters used here is
// asked for as a big number (the build defines CRYPTOPP_NO_ASSIGN_TO_INTEGER
// for its own code), so none converts: a caller that asked would get the
// library's type mismatch error.
bool AssignIntToInteger(const std::type_info&, void*, const void*) { return false; }

// The library's error messages (an invalid key length, say) write numbers
// with this; it is defined beside the big-number code. Digits as the
// library writes them: the high bit of `base` asks for upper-case letters.
template <>
std::string IntToString<word64>(word64 value, unsigned int base) {
  constexpr unsigned int kUpperCase = 1u << 31;
  const char letterA = (base & kUpperCase) != 0 ? 'A' : 'a';
  base &= ~kUpperCase;
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    const auto digit = static_cast<unsigned>(value % base);
    digits.insert(digits.begin(), static_cast<char>(digit < 10 ? '0' + digit : letterA + digit - 10));
    value /= base;
  }
  return digits;
}

}  // namespace CryptoPP
