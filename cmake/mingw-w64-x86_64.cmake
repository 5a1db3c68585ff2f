# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread and
# std::mutex), linked statically so the executables need no MinGW DLL beside them. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOZOZA_ALVO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOZOZA_ALVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOZOZA_ALVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOZOZA_ALVO_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOZOZA_ALVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests run the test executables through this.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine.sh")
