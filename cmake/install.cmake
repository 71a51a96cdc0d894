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
if(WIN32)
    set(VDI_INSTALL_APPDIR .)
else()
    set(VDI_INSTALL_APPDIR lib/vdi-client)
endif()

install(TARGETS vdi-client RUNTIME DESTINATION ${VDI_INSTALL_APPDIR} COMPONENT client)
if(WIN32 AND MINGW)
    include(${CMAKE_CURRENT_LIST_DIR}/windows-runtime.cmake)
endif()
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/qt-translations.cmake)
endif()

# The bin folder with a note for the administrator and the remote-desktop
# launcher (src/rdpclient), which hands the session to FreeRDP's client: on
# Linux the system's, on Windows FreeRDP's own Windows client wfreerdp.exe
# beside it (VDI_WFREERDP), with the licences of FreeRDP and of the OpenSSL
# built into it and a notice. The stand-in that the tests use is never
# installed.
if(WIN32)
    set(VDI_BIN_README README.txt)
else()
    set(VDI_BIN_README README)
endif()
install(FILES ${VDI_PACKAGING_DIR}/bin-README.txt DESTINATION ${VDI_INSTALL_APPDIR}/bin RENAME ${VDI_BIN_README}
        COMPONENT client)
if(TARGET vdi-rdp-launcher)
    install(TARGETS vdi-rdp-launcher RUNTIME DESTINATION ${VDI_INSTALL_APPDIR}/bin COMPONENT client)
endif()
if(WIN32)
    install(PROGRAMS ${VDI_WFREERDP} DESTINATION ${VDI_INSTALL_APPDIR}/bin COMPONENT client)
    install(FILES ${VDI_WFREERDP_LICENSE} DESTINATION ${VDI_INSTALL_APPDIR}/bin/licenses RENAME Apache-2.0.txt
            COMPONENT client)
    install(FILES ${VDI_PACKAGING_DIR}/windows/THIRD-PARTY-NOTICES.txt DESTINATION ${VDI_INSTALL_APPDIR}/bin/licenses
            COMPONENT client)
endif()

if(NOT WIN32)
    # The launcher <prefix>/bin/vdi-client is a relative symbolic link to the
    # real executable. The program resolves its own directory from the link's
    # target (/proc/self/exe), so it still finds bin/ beside the real file.
    file(RELATIVE_PATH VDI_LAUNCHER_TARGET /${CMAKE_INSTALL_BINDIR} /${VDI_INSTALL_APPDIR}/vdi-client)
    set(VDI_LAUNCHER ${CMAKE_CURRENT_BINARY_DIR}/launcher/vdi-client)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/launcher)
    file(CREATE_LINK ${VDI_LAUNCHER_TARGET} ${VDI_LAUNCHER} SYMBOLIC)
    install(FILES ${VDI_LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

    # Desktop entry, icons in the hicolor theme and the AppStream metainfo,
    # all named by the application id (cmake/appmetadata.cmake makes them).
    install(FILES ${VDI_METADATA_DIR}/linux/${VDI_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT client)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${VDI_PACKAGING_DIR}/linux/icons/${size}x${size}/apps/vdi-client.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VDI_APP_ID}.png
                COMPONENT client)
    endforeach()
    install(FILES ${VDI_PACKAGING_DIR}/icons/vdi-client.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${VDI_APP_ID}.svg COMPONENT client)
    install(FILES ${VDI_METADATA_DIR}/linux/${VDI_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
            COMPONENT client)

    # The package's documents and the manual page.
    install(FILES ${VDI_PACKAGING_DIR}/linux/copyright ${VDI_METADATA_DIR}/linux/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vdi-client COMPONENT client)
    install(FILES ${VDI_METADATA_DIR}/linux/vdi-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
    install(FILES ${VDI_PACKAGING_DIR}/linux/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME vdi-client COMPONENT client)
endif()
