// Why an image path cannot be opened, in the system's words: the reader only
// says that it could not, so the path is tried again the plain way.
#ifndef VANTREX_INFO_OPEN_FAILURE_H
#define VANTREX_INFO_OPEN_FAILURE_H

#include <string>

// path is UTF-8 on Windows and the system's bytes elsewhere.
std::string openFailureReason(const std::string& path);

#endif
