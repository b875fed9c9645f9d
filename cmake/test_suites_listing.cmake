# Writes the ctest entries of one GoogleTest executable: one entry per test suite (fixture), which
# runs that suite's cases in one process, shuffled. A process per case spent more time starting
# processes and peers than running the cases; every case still runs alone among its suite's, and
# once more in the executable's whole, shuffled run (scripts/whole-suites).
#
# cmake -D EXECUTABLE=... -D OUTPUT=... -D WORKING_DIRECTORY=... -D ENVIRONMENT=... -P test_suites_listing.cmake
foreach(variable EXECUTABLE OUTPUT WORKING_DIRECTORY)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "test_suites_listing: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "test_suites_listing: ${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# A suite's line has no indent and ends its name with "." (a type-parameterised one adds a comment);
# its cases follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
    list(APPEND suites "${suite}")
    set(suite "")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

# Suites that stop ./run at random moments of a build into a fresh folder run alone: they wait for
# its compilers to start, which took minutes with every core busy with the other entries.
set(serial_suites RunScriptSignalTest RunScriptSignalIgnoredTest)
set(content "")
foreach(suite IN LISTS suites)
  string(APPEND content "add_test([=[${suite}]=] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==] --gtest_shuffle)\n")
  string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  list(FIND serial_suites "${suite}" serial)
  if(serial GREATER -1)
    string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
endforeach()
# Written only when it changed, so that an unchanged listing leaves ctest's files alone.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}.new" "${content}")
  file(RENAME "${OUTPUT}.new" "${OUTPUT}")
endif()
