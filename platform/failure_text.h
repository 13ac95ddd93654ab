// The words a program prints for a reader failure: the reader's own short
// text where it names the failure, the system's wording for any other open or
// read error.
#ifndef VANTREX_PLATFORM_FAILURE_TEXT_H
#define VANTREX_PLATFORM_FAILURE_TEXT_H

#include <vantrex/disk_image.h>

#include <string>

namespace vantrex::platform {

std::string failureText(const Failure& failure);

// The system's wording for an error code: errno values elsewhere, the codes
// of GetLastError() on Windows.
std::string systemErrorText(int code);

}  // namespace vantrex::platform

#endif
