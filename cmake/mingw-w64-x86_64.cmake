# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). The posix flavour is preferred: the win32 one
# lacks std::thread. Programs, and the reader when built as a DLL, link the
# MinGW runtime statically so they run without MinGW's DLLs.
# Where wine is installed, try_run and the tests run under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VANTREX_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${VANTREX_MINGW_TRIPLE}-gcc-posix ${VANTREX_MINGW_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${VANTREX_MINGW_TRIPLE}-g++-posix ${VANTREX_MINGW_TRIPLE}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${VANTREX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTREX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  # Debian's wine64 package puts the loader outside PATH; the `wine` wrapper
  # would also complain on every run that 32-bit wine is missing.
  find_program(VANTREX_WINE NAMES wine64 wine PATHS /usr/lib/wine)
  if(VANTREX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREX_WINE})
  endif()
endif()
