# libsodium for the Windows build, which Debian does not ship for MinGW-w64: Debian's source package (the
# version the Linux build links, fetched by tools/dependencias.sh) cross-built into a static library. It
# is built once and kept in the build folder, under libsodium/.
include(ExternalProject)
find_package(Threads REQUIRED)

set(ZOZOZA_SODIUM_RAIZ "${CMAKE_BINARY_DIR}/libsodium")
set(ZOZOZA_SODIUM_INSTALADO "${ZOZOZA_SODIUM_RAIZ}/instalado")
cmake_host_system_information(RESULT nucleos QUERY NUMBER_OF_LOGICAL_CORES)
if(nucleos GREATER 8)
    set(nucleos 8)
endif()

ExternalProject_Add(libsodium_mingw
    PREFIX "${ZOZOZA_SODIUM_RAIZ}"
    SOURCE_DIR "${ZOZOZA_SODIUM_RAIZ}/fonte"
    INSTALL_DIR "${ZOZOZA_SODIUM_INSTALADO}"
    DOWNLOAD_COMMAND "${PROJECT_SOURCE_DIR}/tools/dependencias.sh" fonte-libsodium <SOURCE_DIR>
    UPDATE_COMMAND ""
    # Debian's source has no configure script: its packaging runs autoreconf too.
    PATCH_COMMAND autoreconf -fi
    CONFIGURE_COMMAND <SOURCE_DIR>/configure --host=${ZOZOZA_ALVO_MINGW} CC=${CMAKE_C_COMPILER}
                      --prefix=<INSTALL_DIR> --disable-shared --enable-static --disable-dependency-tracking
    BUILD_COMMAND make -j${nucleos}
    INSTALL_COMMAND make install
    BUILD_BYPRODUCTS "${ZOZOZA_SODIUM_INSTALADO}/lib/libsodium.a"
    LOG_DOWNLOAD ON LOG_PATCH ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY "${ZOZOZA_SODIUM_INSTALADO}/include")
add_library(zozoza_sodium STATIC IMPORTED GLOBAL)
add_library(zozoza::sodium ALIAS zozoza_sodium)
set_target_properties(zozoza_sodium PROPERTIES
    IMPORTED_LOCATION "${ZOZOZA_SODIUM_INSTALADO}/lib/libsodium.a"
    INTERFACE_INCLUDE_DIRECTORIES "${ZOZOZA_SODIUM_INSTALADO}/include"
    # Declarations without dllimport; its random source (RtlGenRandom) is in advapi32.
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1
    INTERFACE_LINK_LIBRARIES "advapi32;Threads::Threads")
add_dependencies(zozoza_sodium libsodium_mingw)
