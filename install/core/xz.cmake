# The xz payload's decoder: portable core code like the DEFLATE decoder (no <windows.h>, no C
# runtime), reaching the platform through seam.h. XZ_DECODER_SOURCES are compiled together with
# INSTALL_CORE_SOURCES wherever the core is (they use its CRC-32 and its messages).
set(XZ_DECODER_DIR ${CMAKE_CURRENT_LIST_DIR})
set(XZ_DECODER_SOURCES
    ${XZ_DECODER_DIR}/crc64.cpp
    ${XZ_DECODER_DIR}/lzma_decoder.cpp
    ${XZ_DECODER_DIR}/xz_decoder.cpp
)
