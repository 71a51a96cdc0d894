# Cross build for Windows x86-64 with Debian's MinGW-w64 (posix threads).
#
# The Windows Qt, the same Qt built for this machine (its host tools) and
# OpenSSL lie in one prefix folder (scripts/build-windows unpacks or builds
# them there): <prefix>/qt, <prefix>/qt-host and <prefix>/openssl. It is
# VDI_WINDOWS_PREFIX (cache variable or environment variable), by default
# ~/.cache/vdi-windows. The tests run under Wine through the emulator
# cmake/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VDI_WINDOWS_PREFIX)
    if(DEFINED ENV{VDI_WINDOWS_PREFIX} AND NOT "$ENV{VDI_WINDOWS_PREFIX}" STREQUAL "")
        set(VDI_WINDOWS_PREFIX "$ENV{VDI_WINDOWS_PREFIX}")
    else()
        set(VDI_WINDOWS_PREFIX "$ENV{HOME}/.cache/vdi-windows")
    endif()
endif()
set(VDI_WINDOWS_PREFIX "${VDI_WINDOWS_PREFIX}" CACHE PATH "Folder holding the Windows qt/ and openssl/")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VDI_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VDI_WINDOWS_PREFIX}/qt ${VDI_WINDOWS_PREFIX}/openssl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_ROOT_DIR ${VDI_WINDOWS_PREFIX}/openssl)

# Qt's build tools (moc, rcc, uic) are those of the host Qt, of the same
# version as the Windows one (Debian 12's own are older).
set(QT_HOST_PATH ${VDI_WINDOWS_PREFIX}/qt-host)
set(QT_HOST_PATH_CMAKE_DIR ${VDI_WINDOWS_PREFIX}/qt-host/lib/cmake)

# The header-only libraries the mock server uses (cpp-httplib, nlohmann-json)
# are Debian's, in /usr/include. Only they are made visible to the cross
# build, through a folder of links, never the host's /usr/include as a whole:
# as an implicit include folder (as /usr/include is on Linux), through
# pkg-config and as CMake packages.
# (Inside a try_compile the toolchain file is read again, in the same process:
# the environment must keep pointing at the project's own folder.)
get_property(VDI_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT VDI_IN_TRY_COMPILE)
set(VDI_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VDI_HOST_HEADERS}/include ${VDI_HOST_HEADERS}/pkgconfig)
# Debian's httplib.h holds only the declarations (the rest is in its Linux
# library), so cpp-httplib comes as the whole header from Debian's source
# package, in <prefix>/cpp-httplib.
foreach(entry ${VDI_WINDOWS_PREFIX}/cpp-httplib/httplib.h /usr/include/nlohmann)
    get_filename_component(name ${entry} NAME)
    if(EXISTS ${entry} AND NOT EXISTS ${VDI_HOST_HEADERS}/include/${name})
        file(CREATE_LINK ${entry} ${VDI_HOST_HEADERS}/include/${name} SYMBOLIC)
    endif()
endforeach()
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VDI_HOST_HEADERS}/include)
file(WRITE ${VDI_HOST_HEADERS}/pkgconfig/cpp-httplib.pc
     "Name: cpp-httplib\nDescription: header-only\nVersion: 0.11\n"
     "Cflags: -I${VDI_HOST_HEADERS}/include -DCPPHTTPLIB_OPENSSL_SUPPORT\n")
file(WRITE ${VDI_HOST_HEADERS}/pkgconfig/nlohmann_json.pc
     "Name: nlohmann_json\nDescription: header-only\nVersion: 3\nCflags: -I${VDI_HOST_HEADERS}/include\n")
set(ENV{PKG_CONFIG_LIBDIR} ${VDI_HOST_HEADERS}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
if(EXISTS /usr/include/nlohmann/json.hpp)
    file(WRITE ${VDI_HOST_HEADERS}/cmake/nlohmann_json/nlohmann_jsonConfig.cmake
         "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
         "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
         "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VDI_HOST_HEADERS}/include)\n"
         "endif()\n")
    file(READ /usr/include/nlohmann/json.hpp VDI_JSON_HEAD LIMIT 4000)
    string(REGEX MATCH "version ([0-9]+\\.[0-9]+\\.[0-9]+)" VDI_JSON_VERSION "${VDI_JSON_HEAD}")
    set(VDI_JSON_VERSION ${CMAKE_MATCH_1})
    if(NOT VDI_JSON_VERSION)
        set(VDI_JSON_VERSION 3.0.0)
    endif()
    file(WRITE ${VDI_HOST_HEADERS}/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake
         "set(PACKAGE_VERSION ${VDI_JSON_VERSION})\n"
         "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
         "else()\n  set(PACKAGE_VERSION_COMPATIBLE TRUE)\nendif()\n")
    set(nlohmann_json_DIR ${VDI_HOST_HEADERS}/cmake/nlohmann_json CACHE PATH "")
endif()
endif()

# ctest runs the Windows programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
