# Makes the sample image in a fresh folder and runs vantrex on it there under
# memcheck; any memory error or leak fails the test.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${SAMPLE}" sample.d88 WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vantrex-sample failed: ${status}")
endif()
# Every kind of leak fails the test. Memory that is still reachable at exit is
# not a leak: with the C++ runtime linked in statically, its emergency
# exception pool stays allocated, as valgrind cannot call the runtime's
# release hook in a static copy.
execute_process(COMMAND "${VALGRIND}" --tool=memcheck --error-exitcode=1 --leak-check=full
                        --errors-for-leak-kinds=definite,indirect,possible "${VANTREX}" sample.d88
                WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status OUTPUT_QUIET
                ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "memcheck found errors (status ${status}):\n${report}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
