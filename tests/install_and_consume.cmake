# Installs the built project into a scratch prefix, checks what landed there,
# runs the installed command once and builds and runs tests/consumer against
# the installed package. Run by CTest as `cmake -P`; the -D variables are set
# in tests/CMakeLists.txt. EMULATOR is empty unless the build is for another
# system (for example wine for a Windows build).

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)

run_checked(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})

foreach(installed IN ITEMS
        ${BINDIR}/vantrex${EXE_SUFFIX}
        ${MANDIR}/man1/vantrex.1
        ${INCLUDEDIR}/vantrex/disk_image.h
        ${INCLUDEDIR}/vantrex/export.h
        ${LIBDIR}/cmake/vantrex/vantrexConfig.cmake
        ${LIBDIR}/cmake/vantrex/vantrexConfigVersion.cmake
        ${LIBDIR}/cmake/vantrex/vantrexTargets.cmake
        ${LIBDIR}/pkgconfig/vantrex.pc)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# The layout is the library's own business.
if(EXISTS ${prefix}/${INCLUDEDIR}/vantrex/d88_layout.h)
  message(FATAL_ERROR "the internal layout header was installed")
endif()

# The installed command, on a sample image.
execute_process(COMMAND ${EMULATOR} ${SAMPLE_EXE} sample.d88 WORKING_DIRECTORY ${WORK_DIR}/run
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not make the sample image (${status})")
endif()
execute_process(COMMAND ${EMULATOR} ${prefix}/${BINDIR}/vantrex${EXE_SUFFIX} sample.d88
                WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE status OUTPUT_VARIABLE out)
string(REGEX MATCHALL "is created\\." created "${out}")
list(LENGTH created createdCount)
if(NOT status EQUAL 0 OR NOT createdCount EQUAL 16 OR NOT EXISTS ${WORK_DIR}/run/MDAT15)
  message(FATAL_ERROR "installed vantrex failed (${status}):\n${out}")
endif()

# A separate project finds the package the way a user's would.
set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
if(TOOLCHAIN_FILE)
  # A cross toolchain searches packages only below its system root, so the
  # package folder is named directly.
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
       -Dvantrex_DIR=${prefix}/${LIBDIR}/cmake/vantrex)
else()
  list(APPEND configure -DCMAKE_PREFIX_PATH=${prefix})
endif()
run_checked(${configure})
run_checked(${CMAKE_COMMAND} --build ${WORK_DIR}/build --config ${CONFIG})

file(GLOB_RECURSE consumer ${WORK_DIR}/build/vantrex-consumer${EXE_SUFFIX})
if(NOT consumer)
  message(FATAL_ERROR "vantrex-consumer was not built")
endif()
list(GET consumer 0 consumer)
execute_process(COMMAND ${EMULATOR} ${consumer} sample.d88 WORKING_DIRECTORY ${WORK_DIR}/run
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")  # a Windows console program writes CR LF
set(expected "disks: 1\nname: VANTREX SAMPLE\nsector bytes: 256\nfirst line: T002 R09 LINE00\nfile system: none\n")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "consumer (${status}) printed:\n${out}${err}\nexpected:\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
