// Names for the temporary files the outputs are written to, made from the
// system's random source so that nobody can guess a run's names and make
// files of those names ahead of it.
#ifndef VANTREX_PLATFORM_TEMPORARY_NAME_H
#define VANTREX_PLATFORM_TEMPORARY_NAME_H

#include <string>

namespace vantrex::platform {

// Sets `temporary` to ".vantrex-NAME-R.tmp", NAME the output's name and R
// sixteen hexadecimal digits of fresh random bytes. Returns false, with the
// system's reason in `reason`, when the system gives no random bytes: no
// name is made up from anything guessable then.
bool makeTemporaryName(const char* name, std::string& temporary, std::string& reason);

}  // namespace vantrex::platform

#endif
