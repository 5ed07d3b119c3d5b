# Cross build for 64-bit Windows (x64 packages) with MinGW-w64; tests run the programs under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KIT_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
