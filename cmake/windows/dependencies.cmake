# What the Windows build takes from outside the mingw tree. Included by the
# top-level CMakeLists.txt in place of the host's find_package calls.

# PCRE2, cross-built from Debian's source package by cmake/windows/pcre2.sh
# (./dev does that); found by the usual find_path/find_library under this root.
set(MARLO_PCRE2_PREFIX "" CACHE PATH "Prefix of PCRE2 built for this toolchain (cmake/windows/pcre2.sh)")
if(NOT MARLO_PCRE2_PREFIX)
  message(FATAL_ERROR "Set MARLO_PCRE2_PREFIX to PCRE2 built for Windows (./dev build windows-cross builds it)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${MARLO_PCRE2_PREFIX}")
# The static library, not the DLL's import declarations.
add_compile_definitions(PCRE2_STATIC)

# nlohmann/json is header-only: the host's headers serve, through a folder that
# holds them and nothing else, so that no other host header can shadow the
# mingw ones.
find_path(MARLO_HOST_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(marlo_json_include "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${marlo_json_include}")
file(CREATE_LINK "${MARLO_HOST_NLOHMANN_JSON_DIR}/nlohmann" "${marlo_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${marlo_json_include}")

find_package(Threads REQUIRED)

# GoogleTest and GoogleMock from Debian's sources, built by this toolchain,
# without the project's warning options (they name themselves GTest::...).
set(MARLO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${MARLO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  set_target_properties(${lib} PROPERTIES COMPILE_OPTIONS "")
endforeach()

# Large objects (generated tables, test files with many cases) exceed COFF's
# default section count.
add_compile_options(-Wa,-mbig-obj)
