# Less compiling for the same program: precompiled headers shared by every target whose flags match,
# and each library compiled as a few unity batches instead of one unit per file.
# The test suites' files are compiled one at a time, and GoogleTest's headers with the foundation's
# most used ones are most of each one's compiling: every suite reuses one compiled copy of them
# (a fifth less compiling of the suites). The libraries, in unity batches, gain little from the
# standard headers' copy, and it needs every unit compiled with -pthread: an option, off.
option(DIRU_PRECOMPILED_HEADERS "Precompile the test suites' heavy shared headers" ON)
option(DIRU_LIBRARY_PRECOMPILED_HEADERS "Precompile the standard headers for the libraries and tools too" OFF)
option(DIRU_UNITY_BUILD "Compile each library and tool in unity batches" ON)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(DIRU_PRECOMPILED_HEADERS OFF)
  set(DIRU_LIBRARY_PRECOMPILED_HEADERS OFF)
  set(DIRU_UNITY_BUILD OFF)
endif()

# A precompiled header serves only units compiled with the same predefined macros; some libraries'
# flags bring -pthread (_REENTRANT), so every unit is compiled with it.
if(DIRU_LIBRARY_PRECOMPILED_HEADERS)
  add_compile_options(-pthread)
endif()
# ccache caches a unit that uses a precompiled header only when told that the header's macros and
# time stamps are accounted for (it hashes the compiled header itself); the targets that use one
# are launched so.
set(DIRU_PCH_LAUNCHER)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  set(DIRU_PCH_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
if(DIRU_LIBRARY_PRECOMPILED_HEADERS AND DIRU_PCH_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${DIRU_PCH_LAUNCHER})
endif()

# The standard headers most of our files include; the libraries and tools share one compiled copy.
set(DIRU_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <utility> <vector>)

# A target that only owns a precompiled header for others to reuse.
function(diru_add_pch_owner name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Owns the precompiled header of ${name}.\n")
  endif()
  add_library(${name} OBJECT ${source})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  set(headers)
  foreach(header ${ARG_HEADERS})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Every target below `dir`, recursively.
function(diru_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    diru_collect_targets(${child} child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Targets still compiled one file at a time. Files of one library share a unity batch, so their
# file-local names (anonymous namespaces, statics) must differ across the library's files; name a
# target here only while a clash waits to be renamed.
set(DIRU_NO_UNITY_TARGETS)

# Called once every target exists: the libraries and tools that have no precompiled header of their
# own reuse the standard one, and the libraries and tools build in unity batches (the test suites
# stay one unit per file: their cases are written to stand alone).
function(diru_speed_up_build)
  diru_collect_targets(${PROJECT_SOURCE_DIR} targets)
  if(DIRU_LIBRARY_PRECOMPILED_HEADERS)
    diru_add_pch_owner(diru_std_pch HEADERS ${DIRU_STD_PCH_HEADERS})
  endif()
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(suite ${target} DIRU_TEST_SUITE)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    if(target STREQUAL "diru_test_pch" AND DIRU_PCH_LAUNCHER)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${DIRU_PCH_LAUNCHER}")
    endif()
    if(imported OR target MATCHES "_pch$")
      continue()
    endif()
    if(DIRU_PRECOMPILED_HEADERS AND suite AND DIRU_PCH_LAUNCHER)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${DIRU_PCH_LAUNCHER}")
    endif()
    if(DIRU_LIBRARY_PRECOMPILED_HEADERS AND NOT reused AND NOT own)
      target_precompile_headers(${target} REUSE_FROM diru_std_pch)
    endif()
    if(DIRU_UNITY_BUILD AND NOT suite AND NOT target IN_LIST DIRU_NO_UNITY_TARGETS)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    endif()
  endforeach()
endfunction()
