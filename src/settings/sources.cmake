set(VDI_SOURCES
    loginsettings.h
    loginsettings.cpp
    secretstore.h
)

# The remembered password is protected with the user's data protection
# service on Windows, and with a libsodium secret box under a per-user key
# file elsewhere.
if(WIN32)
    list(APPEND VDI_SOURCES secretstore_win.cpp)
    target_link_libraries(vdi-core PRIVATE crypt32)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
    list(APPEND VDI_SOURCES secretstore_sodium.cpp)
    target_link_libraries(vdi-core PRIVATE PkgConfig::SODIUM)
endif()
