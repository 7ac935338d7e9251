// What the shipped programs do with an exception that nothing catches. The
// compiler's runtime would write the exception's type, demangled, and its
// message to the standard error stream, which neither the windowed setup
// program nor the unzip engine has, and it links the whole symbol demangler
// (some 46 KB) for that. This replaces its default handler: the program
// ends at once, as it would after the message.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
