# nlohmann-json for the cross build. The header-only library comes from the build machine's package, whose
# CMake target would put the host's /usr/include on the cross compiler's path; only its folder is exposed.
find_path(ZOZOZA_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ZOZOZA_JSON_PONTE "${CMAKE_BINARY_DIR}/json-host")
file(MAKE_DIRECTORY "${ZOZOZA_JSON_PONTE}")
file(CREATE_LINK "${ZOZOZA_JSON_INCLUDE}/nlohmann" "${ZOZOZA_JSON_PONTE}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${ZOZOZA_JSON_PONTE}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
