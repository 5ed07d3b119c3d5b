# Linking a shipped Windows program without any C or C++ runtime.
#
# The programs bring their own entry point and the few routines GCC may emit calls to (memcpy,
# memset); static libgcc supplies 64-bit division and the stack probe. Only system import libraries
# are linked, so the import table names nothing but Windows' own DLLs.

# What differs between the two Windows architectures, in one place:
#   KIT_ARCH              the kit's name for it (x86, x64): test names, package facts, docs
#   KIT_SYMBOL_PREFIX     i686 C symbols carry a leading underscore, x86-64 ones do not
#   KIT_SMALL_STACK_OPTIONS  code options that rely on i686's 4-byte stack promise (none on x86-64,
#                         whose ABI requires 16-byte alignment for SSE spills)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(KIT_ARCH x64)
  set(KIT_SYMBOL_PREFIX "")
  set(KIT_SMALL_STACK_OPTIONS)
else()
  set(KIT_ARCH x86)
  set(KIT_SYMBOL_PREFIX "_")
  # Arguments are pushed rather than stored into a frame reserved for them, which shortens every
  # call. GCC keeps the stored form on this target only for the stack probes that frames of a page
  # or more need, so probes are off and a frame that could skip the guard page is a build error.
  set(KIT_SMALL_STACK_OPTIONS -mpreferred-stack-boundary=2 -mno-stack-arg-probe
      -mno-accumulate-outgoing-args)
endif()

set(KIT_NOCRT_COMPILE_OPTIONS
    -Os -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-stack-protector -fno-ident -fno-threadsafe-statics
    -fomit-frame-pointer -ffunction-sections -fdata-sections
    -Wall -Wextra)

# kit_nocrt_code(TARGET): code of a shipped program, in the program itself or in a library it
# links (a program's core): no runtime, no exceptions, sections the linker can drop.
function(kit_nocrt_code target)
  target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX,C>:${KIT_NOCRT_COMPILE_OPTIONS}>)
  target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
      CXX_EXTENSIONS OFF)
endfunction()

# kit_nocrt_program(TARGET ENTRY <symbol> [GUI] LIBS <system libs...>)
function(kit_nocrt_program target)
  cmake_parse_arguments(ARG "GUI" "ENTRY" "LIBS" ${ARGN})
  kit_nocrt_code(${target})
  if(ARG_GUI)
    set(subsystem windows)
  else()
    set(subsystem console)
  endif()
  target_link_options(${target} PRIVATE
      -nostdlib -nostartfiles -static -s
      -Wl,-e,${KIT_SYMBOL_PREFIX}${ARG_ENTRY} -Wl,--subsystem,${subsystem}
      -Wl,--gc-sections -Wl,--enable-stdcall-fixup
      -Wl,--file-alignment,512 -Wl,--section-alignment,4096
      -Wl,--no-insert-timestamp
      # Loaded anywhere, no data executed, no compatibility shims for terminal servers.
      -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware
      -Wl,-Map,$<TARGET_FILE_DIR:${target}>/${target}.map)
  set(libs)
  foreach(lib IN LISTS ARG_LIBS)
    list(APPEND libs ${lib})
  endforeach()
  target_link_libraries(${target} PRIVATE ${libs} gcc)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY KIT_SHIPPED_PROGRAMS ${target})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET ${target} POST_BUILD VERBATIM
      COMMAND ${Python3_EXECUTABLE} ${KIT_ROOT}/cmake/readonly_resources.py $<TARGET_FILE:${target}>)
endfunction()

# Test programs for Wine: ordinary MinGW programs, linked statically so that Wine finds no
# missing libstdc++ or libgcc DLL.
function(kit_win_test_program target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)
endfunction()
