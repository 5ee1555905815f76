// The launcher's own terminate handler, which only the executable links (not the libraries).
// GCC's default one, the "verbose" handler, prints an uncaught exception's type to standard error
// through the C++ name demangler before it aborts. The launcher has no console to print to, and
// the demangler with its formatting alone made up a tenth of the executable. Defining the handler
// here keeps the runtime's out of the link; the process still ends through abort(), as before.

#include <cstdlib>
#include <exception>  // defines __GLIBCXX__ in GCC's library

#if defined(__GLIBCXX__)

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

#endif
