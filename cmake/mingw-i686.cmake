# Cross build for 32-bit Windows (x86 packages) with MinGW-w64; tests run the programs under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KIT_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
