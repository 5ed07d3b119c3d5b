# Native build: the portable cores, mkinstall, GoogleTest suites, fuzzers, benchmarks.
option(KIT_SANITIZE "Build the host tree with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
option(KIT_TESTS "Build the native test programs (GoogleTest)" ON)
option(KIT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(KIT_BENCH "Build the benchmarks" OFF)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_options(-Wall -Wextra)
if(KIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KIT_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# kit_host_test(NAME SOURCES sources... LIBS libs... [OWN_ENTRY Suite.Case ...])
# One GoogleTest program, one CTest entry (host.NAME) for its cases. A case named in OWN_ENTRY (one
# that may have to skip, such as a full disk that needs a tmpfs mount) runs as an entry of its own,
# host.NAME.Case, which CTest reports as skipped when GoogleTest does, without hiding the cases
# that ran; the main entry leaves it out.
function(kit_host_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;OWN_ENTRY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  list(JOIN ARG_OWN_ENTRY ":" excluded)
  set(filter)
  if(excluded)
    set(filter --gtest_filter=-${excluded})
  endif()
  kit_host_entry(host.${name} ${name} ${filter})
  foreach(case IN LISTS ARG_OWN_ENTRY)
    string(REGEX REPLACE "^.*\\." "" short ${case})
    kit_host_entry(host.${name}.${short} ${name} --gtest_filter=${case})
  endforeach()
endfunction()

function(kit_host_entry test program)
  add_test(NAME ${test} COMMAND ${KIT_ROOT}/scripts/gtest-run $<TARGET_FILE:${program}> ${ARGN})
  set_tests_properties(${test} PROPERTIES LABELS host TIMEOUT 600 SKIP_RETURN_CODE 77
      ENVIRONMENT "KIT_ROOT=${KIT_ROOT};KIT_BUILD_ROOT=${KIT_BUILD_ROOT}")
endfunction()
