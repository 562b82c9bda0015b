# Run after a Qt Test program is built: asks it for its test functions and
# writes one CTest test per function. Fails the build when the program cannot
# list them, since its tests would otherwise silently vanish from the suite.
#   PROGRAM  the test program     CLASS  the name the tests go under
#   TIMEOUT  seconds per test      OUT    the CTest file written
# Each window test takes half a minute or so under the sanitizers; the cost
# has CTest start them among the longer shards rather than after them.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND "${PROGRAM}" -functions
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
# Qt's own watchdog ends a test function after five minutes; on a machine
# running the whole suite a slow-git window test may need longer, and CTest's
# deadline is the one that should decide.
math(EXPR watchdog "${TIMEOUT} * 1000")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(function "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[${CLASS}.${function}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
      "set_tests_properties([=[${CLASS}.${function}]=] PROPERTIES TIMEOUT ${TIMEOUT} COST 30"
      " LABELS ${CLASS} ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${watchdog}]=])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test functions:\n${listed}")
endif()
file(WRITE "${OUT}" "${content}")
