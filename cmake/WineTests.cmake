# Wine integration suites. Each suite is one process (a Python script or a test program) so that
# Wine's start-up is paid once per suite. A fixture prepares the architecture's private prefix and
# keeps one wineserver alive for the run; another stops it at the end.
#
# Each Windows tree registers its suites under its own architecture (KIT_ARCH, NoCrt.cmake):
# wine.install.x86 from build/win, wine.install.x64 from build/win64. An architecture this host
# cannot run is reported by CTest as skipped, with the reason in the output (scripts/wine-arches).

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Exit code of a run that did not happen, with its reason printed: a skip, never a pass.
set(KIT_SKIP_CODE 77)

set(KIT_WINE_ENV
    "KIT_ROOT=${KIT_ROOT}"
    "KIT_BUILD_ROOT=${KIT_BUILD_ROOT}"
    "KIT_WINE_ARCH=${KIT_ARCH}"
    "KIT_WIN_BIN=${CMAKE_BINARY_DIR}/bin"
    "KIT_WIN_TESTS=${CMAKE_BINARY_DIR}/tests"
    "KIT_MKINSTALL=${KIT_BUILD_ROOT}/host/bin/mkinstall"
    "PYTHONPATH=${KIT_ROOT}/tests/win"
    "PYTHONDONTWRITEBYTECODE=1")

if(NOT TEST wine.start.${KIT_ARCH})
  add_test(NAME wine.start.${KIT_ARCH} COMMAND ${KIT_ROOT}/scripts/wine-prefix start)
  add_test(NAME wine.stop.${KIT_ARCH} COMMAND ${KIT_ROOT}/scripts/wine-prefix stop)
  set_tests_properties(wine.start.${KIT_ARCH} PROPERTIES FIXTURES_SETUP wine.${KIT_ARCH}
      LABELS "wine;${KIT_ARCH}" TIMEOUT 300 SKIP_RETURN_CODE ${KIT_SKIP_CODE}
      ENVIRONMENT "${KIT_WINE_ENV}" RESOURCE_LOCK wineprefix-${KIT_ARCH})
  set_tests_properties(wine.stop.${KIT_ARCH} PROPERTIES FIXTURES_CLEANUP wine.${KIT_ARCH}
      LABELS "wine;${KIT_ARCH}" TIMEOUT 60 SKIP_RETURN_CODE ${KIT_SKIP_CODE}
      ENVIRONMENT "${KIT_WINE_ENV}")
endif()

# kit_wine_suite(NAME script.py [LABEL ui] [TIMEOUT s] [OWN_ENTRY Class.test_case ...])
# Registers LABEL.NAME.ARCH. A case named in OWN_ENTRY (one that may have to skip, such as a full
# disk that needs a tmpfs mount) runs as an entry of its own, LABEL.NAME.CASE.ARCH, so that its skip
# shows in CTest's summary without hiding the cases that ran; the main entry leaves it out.
function(kit_wine_suite name script)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "OWN_ENTRY" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL wine)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(run ${KIT_ROOT}/scripts/wine-suite ${Python3_EXECUTABLE} -u ${script})
  list(JOIN ARG_OWN_ENTRY "," excluded)
  kit_wine_entry(${ARG_LABEL}.${name}.${KIT_ARCH} ${ARG_LABEL} ${ARG_TIMEOUT}
      "KIT_SUITE_EXCLUDE=${excluded}" ${run})
  foreach(case IN LISTS ARG_OWN_ENTRY)
    string(REGEX REPLACE "^.*\\.test_" "" short ${case})
    kit_wine_entry(${ARG_LABEL}.${name}.${short}.${KIT_ARCH} ${ARG_LABEL} ${ARG_TIMEOUT}
        "KIT_SUITE_ONLY=${case}" ${run})
  endforeach()
endfunction()

function(kit_wine_entry test label timeout selection)
  add_test(NAME ${test} COMMAND ${ARGN})
  set_tests_properties(${test} PROPERTIES
      FIXTURES_REQUIRED wine.${KIT_ARCH} LABELS "${label};${KIT_ARCH}" TIMEOUT ${timeout}
      SKIP_RETURN_CODE ${KIT_SKIP_CODE} ENVIRONMENT "${KIT_WINE_ENV};${selection}"
      RESOURCE_LOCK wineprefix-${KIT_ARCH})
endfunction()

# kit_image_suite(NAME script.py): a suite that reads the built images themselves (imports,
# resources, headers) and needs no Wine, registered as pe.NAME.ARCH. It runs on every host, also
# where the architecture's programs cannot.
function(kit_image_suite name script)
  add_test(NAME pe.${name}.${KIT_ARCH} COMMAND ${Python3_EXECUTABLE} -u ${script})
  set_tests_properties(pe.${name}.${KIT_ARCH} PROPERTIES LABELS "pe;${KIT_ARCH}" TIMEOUT 120
      SKIP_RETURN_CODE ${KIT_SKIP_CODE} ENVIRONMENT "${KIT_WINE_ENV}")
endfunction()
