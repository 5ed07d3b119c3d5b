# install.exe: the portable core and the Win32 shell, linked without any runtime. The core is
# compiled here with the shipped programs' options (-Os) so that the stub stays small.
# "install" is a name CMake reserves for its own target, hence install_exe with output name install.
# The decoder and the stream run for every byte of the payload and keep the speed-minded -Os in an
# object library of their own; everything else runs a few times per file or per package and is
# built for size alone (-Oz).
set(INSTALL_HOT_SOURCES ${INSTALL_CORE_DIR}/decoder.cpp ${INSTALL_CORE_DIR}/stream.cpp)
set(INSTALL_COLD_SOURCES ${INSTALL_CORE_SOURCES})
list(REMOVE_ITEM INSTALL_COLD_SOURCES ${INSTALL_HOT_SOURCES})
add_library(install_exe_hot OBJECT ${INSTALL_HOT_SOURCES})
add_executable(install_exe WIN32
    ${INSTALL_COLD_SOURCES}
    $<TARGET_OBJECTS:install_exe_hot>
    ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/package_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/progress_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unattended.cpp
    ${KIT_ROOT}/common/system_libraries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_seam.cpp
    ${CMAKE_CURRENT_LIST_DIR}/install.rc)
target_include_directories(install_exe PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/install.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/install.ico;${CMAKE_CURRENT_LIST_DIR}/install.manifest")
# KnownDLLs only: an import is looked for beside the program before any of its code runs.
kit_nocrt_program(install_exe ENTRY LauncherEntry GUI LIBS kernel32 user32)
# On PE every writable object would otherwise land in .data$name, zero-filled tables included, and
# take room in the file; without data sections they stay in .bss.
target_compile_options(install_exe PRIVATE -fno-data-sections -Oz)
set_target_properties(install_exe PROPERTIES OUTPUT_NAME install
    LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/install.ld)
# install.ld drops the unwind tables that libgcc's 64-bit division routines bring along; the base
# relocations stay, so that the system may load the stub at a random address.
# Whole-program optimisation lets the compiler inline and specialise across the core and the shell
# and drop what the stub never reaches. On i686 the small-stack options (NoCrt.cmake) push arguments
# instead of storing them (850 bytes in all) and leave stack probes off; the stub's largest frame is
# 1.3 KB, so a frame that could skip the stack's guard page is a build error on both architectures.
set(INSTALL_EXE_CODE_OPTIONS -flto ${KIT_SMALL_STACK_OPTIONS} -Werror=frame-larger-than=3072)
target_compile_options(install_exe PRIVATE ${INSTALL_EXE_CODE_OPTIONS})
target_include_directories(install_exe_hot PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(install_exe_hot PRIVATE ${KIT_NOCRT_COMPILE_OPTIONS} -fno-data-sections
    ${INSTALL_EXE_CODE_OPTIONS})
set_target_properties(install_exe_hot PROPERTIES CXX_STANDARD 20 CXX_EXTENSIONS OFF)
target_link_options(install_exe PRIVATE ${INSTALL_EXE_CODE_OPTIONS}
    -T ${CMAKE_CURRENT_LIST_DIR}/install.ld)
