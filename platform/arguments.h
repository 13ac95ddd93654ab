// The program's arguments as UTF-8 strings. Windows hands a program its
// command line in the system's code page unless it asks for the wide form,
// so there the wide arguments are converted; elsewhere they are used as given.
#ifndef VANTREX_PLATFORM_ARGUMENTS_H
#define VANTREX_PLATFORM_ARGUMENTS_H

#include <string>
#include <vector>

namespace vantrex::platform {

// The arguments after the program name.
std::vector<std::string> argumentsAfterName(int argc, char** argv);

#ifdef _WIN32
std::vector<std::string> argumentsAfterName(int argc, wchar_t** argv);
#endif

}  // namespace vantrex::platform

#endif
