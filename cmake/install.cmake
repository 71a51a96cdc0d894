include(GNUInstallDirs)

# The installed tree keeps the executable and the client's bin folder side by
# side: <prefix>/lib/vdi-client/{vdi-client,bin/} on Linux, <prefix>/{vdi-client.exe,bin/} on Windows.
# The client looks for bin/ beside its own executable first and then in the
# directories above it, so the installed bin/ must always exist; otherwise a
# bin folder higher up (on Linux /usr/bin) would be searched for the
# remote-desktop client.
#
# On Linux the folder is "lib", not the multiarch library folder that
# GNUInstallDirs picks for /usr on Debian: it holds a program, not libraries,
# and the launcher below points at it by a fixed relative path.
set(VDI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
if(WIN32)
    set(VDI_INSTALL_APPDIR .)
else()
    set(VDI_INSTALL_APPDIR lib/vdi-client)
endif()

install(TARGETS vdi-client RUNTIME DESTINATION ${VDI_INSTALL_APPDIR} COMPONENT client)

# The bin folder with a note for the administrator. The remote-desktop client
# is not shipped: the stand-in that the tests use is never installed.
if(WIN32)
    set(VDI_BIN_README README.txt)
else()
    set(VDI_BIN_README README)
endif()
install(FILES ${VDI_PACKAGING_DIR}/bin-README.txt DESTINATION ${VDI_INSTALL_APPDIR}/bin RENAME ${VDI_BIN_README}
        COMPONENT client)

if(NOT WIN32)
    # The launcher <prefix>/bin/vdi-client is a relative symbolic link to the
    # real executable. The program resolves its own directory from the link's
    # target (/proc/self/exe), so it still finds bin/ beside the real file.
    file(RELATIVE_PATH VDI_LAUNCHER_TARGET /${CMAKE_INSTALL_BINDIR} /${VDI_INSTALL_APPDIR}/vdi-client)
    set(VDI_LAUNCHER ${CMAKE_CURRENT_BINARY_DIR}/launcher/vdi-client)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/launcher)
    file(CREATE_LINK ${VDI_LAUNCHER_TARGET} ${VDI_LAUNCHER} SYMBOLIC)
    install(FILES ${VDI_LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

    # Desktop entry, icons in the hicolor theme and the AppStream metainfo.
    install(FILES ${VDI_PACKAGING_DIR}/linux/vdi-client.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT client)
    install(DIRECTORY ${VDI_PACKAGING_DIR}/linux/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
            COMPONENT client FILES_MATCHING PATTERN "*.png")
    install(FILES ${VDI_PACKAGING_DIR}/linux/com.example.vdiclient.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
endif()
