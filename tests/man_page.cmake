# Renders the man page and fails on any formatter warning or a missing part.
# Run by CTest as `cmake -P` with PAGE, and MAN and/or GROFF set to the tools
# found on the build machine. EXPECTED, when given, holds the texts the
# rendered page must contain, separated by "|"; without it the page is
# vantrex.1 and the texts are those listed below.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)

if(GROFF)
  # -ww turns on every warning; -z formats without printing.
  execute_process(COMMAND ${GROFF} -t -man -ww -z -Tutf8 ${PAGE} RESULT_VARIABLE status
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "groff (${status}):\n${err}")
  endif()
endif()

if(MAN)
  execute_process(COMMAND ${MAN} -l ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l (${status}):\n${err}")
  endif()
  # Justified lines carry extra spaces wherever the line count so far puts
  # them: texts are looked for with runs of spaces made one.
  string(REGEX REPLACE " +" " " out "${out}")
  if(DEFINED EXPECTED)
    string(REPLACE "|" ";" expected_texts "${EXPECTED}")
  else()
    set(expected_texts
        "NAME" "SYNOPSIS" "DESCRIPTION" "EXIT STATUS" "DIAGNOSTICS" "EXAMPLES"
        "Usage: vantrex [d88file]" "ファイルをオープンできません." "83 74 83 40"
        "vantrex: cannot write" "is the image itself"
        "vantrex: cannot tell whether" "vantrex: standard output:" "DRIVER.BIN   2, 1, 0, 9"
        "MDAT15       17, 8, 1, 9")
  endif()
  foreach(expected IN LISTS expected_texts)
    string(REGEX REPLACE " +" " " expected "${expected}")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "man -l output lacks \"${expected}\":\n${out}")
    endif()
  endforeach()
endif()
