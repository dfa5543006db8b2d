# Run by CTest before the tests (see skyferry_test in SkyferryBuild.cmake):
# lists the cases of a GoogleTest program and writes one CTest entry per test
# suite into CTEST_FILE. A process start under the sanitizers costs more than
# most cases, so the cases of a suite share one process (each case still
# gets folders of its own from tests/support/TEST_Main.cpp). The cases of a
# suite instantiated as "Shards" are long runs split to be run side by side:
# each gets an entry of its own.
#
# Input variables: PROGRAM, LAUNCHER (list: what runs the program, e.g.
# "cmake -E env VAR=..."), LIST_LAUNCHER (what lists its cases; LAUNCHER
# when empty), WORKING_DIRECTORY, PREFIX (of the entry names), CTEST_FILE.
# The entries' time-out is the variable SKYFERRY_SUITE_TIMEOUT where CTest
# reads CTEST_FILE.

if(NOT LIST_LAUNCHER)
  set(LIST_LAUNCHER ${LAUNCHER})
endif()
execute_process(
  COMMAND ${LIST_LAUNCHER} ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  TIMEOUT 120
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  string(REPLACE "\n" "\n    " listing "${listing}${errors}")
  message(FATAL_ERROR "Listing the cases of ${PROGRAM} failed (${result}):\n    ${listing}")
endif()

# The listing: "Suite." on a line of its own (a typed suite adds a comment),
# then its cases indented by two blanks.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(entries)
set(suite)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^Shards/")
      list(APPEND entries "${suite}")
    endif()
  elseif(suite MATCHES "^Shards/" AND line MATCHES "^  ([^ ]+)$")
    list(APPEND entries "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

function(bracket out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

set(command_prefix)
foreach(word IN LISTS LAUNCHER)
  bracket(quoted "${word}")
  string(APPEND command_prefix " ${quoted}")
endforeach()
bracket(quoted "${PROGRAM}")
string(APPEND command_prefix " ${quoted}")
bracket(workdir "${WORKING_DIRECTORY}")

set(content "# Written by SkyferryTestSuites.cmake from the listing of ${PROGRAM}\n")
macro(add_entry name filter)
  bracket(entry "${PREFIX}${name}")
  bracket(filter_arg "--gtest_filter=${filter}")
  string(APPEND content "add_test(${entry}${command_prefix} ${filter_arg} --gtest_also_run_disabled_tests)\n")
  # 77: every case the entry ran was skipped (tests/support/TEST_Main.cpp).
  string(APPEND content "set_tests_properties(${entry} PROPERTIES WORKING_DIRECTORY ${workdir} "
                        "SKIP_RETURN_CODE 77 TIMEOUT \${SKYFERRY_SUITE_TIMEOUT})\n")
endmacro()

foreach(entry IN LISTS entries)
  if(entry MATCHES "^Shards/[^.]+\\.")
    add_entry("${entry}" "${entry}")
  else()
    add_entry("${entry}" "${entry}.*")
  endif()
endforeach()

file(WRITE "${CTEST_FILE}" "${content}")
