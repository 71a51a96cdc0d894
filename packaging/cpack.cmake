# Packages for users, made with CPack from the install rules (cmake/install.cmake):
#   Linux:   a .deb and a .tar.gz (scripts/package);
#   Windows: a ZIP of the staged tree, and an NSIS installer when NSIS is
#            installed (packaging/windows/build-release.ps1).

set(CPACK_PACKAGE_NAME vdi-client)
set(CPACK_PACKAGE_VENDOR "VDI Client")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VDI Client")
set(CPACK_PACKAGE_EXECUTABLES vdi-client "VDI Client")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    find_program(VDI_MAKENSIS makensis)
    if(VDI_MAKENSIS)
        list(APPEND CPACK_GENERATOR NSIS)
    endif()
    set(CPACK_NSIS_DISPLAY_NAME "VDI Client")
    set(CPACK_NSIS_PACKAGE_NAME "VDI Client")
    set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/vdi-client.ico)
    set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/vdi-client.ico)
    set(CPACK_NSIS_INSTALLED_ICON_NAME vdi-client.exe)
    # A new version installed over an older one removes it first (silently
    # too: the question's silent answer is yes).
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
    # The installer itself is a 64-bit program, like the client, where NSIS
    # has the 64-bit stubs (Debian's does; the usual Windows download only
    # the 32-bit ones): it writes the 64-bit registry view and runs where
    # only 64-bit programs do (Wine without its 32-bit part).
    if(VDI_MAKENSIS)
        get_filename_component(VDI_NSIS_DIR ${VDI_MAKENSIS} DIRECTORY)
        if(EXISTS ${VDI_NSIS_DIR}/../share/nsis/Stubs/lzma-amd64-unicode
           OR EXISTS ${VDI_NSIS_DIR}/Stubs/lzma-amd64-unicode)
            set(CPACK_NSIS_DEFINES "Target amd64-unicode")
        endif()
    endif()
    # The uninstaller removes the RDP file the program keeps in the local
    # application data of the user who uninstalls (a folder named after the
    # executable; the file names the last machine and user), and the folder
    # when nothing else is in it. The settings (the registry) stay. The
    # uninstaller of an administrator works in the all-users folders: it
    # turns to the user's own for this and back.
    # (NSIS takes single quotes as well; a backslash is written \\\\ here.)
    # The remote-desktop launcher's private folder beside it (what a killed
    # session left, the system's trusted authorities written for FreeRDP) is
    # the launcher's alone and goes whole.
    set(VDI_NSIS_DATA "$LOCALAPPDATA\\\\vdi-client")
    set(VDI_NSIS_LAUNCHER_DATA "$LOCALAPPDATA\\\\vdi-client-rdp")
    string(CONCAT CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
        "  Push $0\n"
        "  StrCpy $0 '$SMPROGRAMS'\n"
        "  SetShellVarContext current\n"
        "  Delete '${VDI_NSIS_DATA}\\\\template.rdp'\n"
        "  RMDir '${VDI_NSIS_DATA}'\n"
        "  RMDir /r '${VDI_NSIS_LAUNCHER_DATA}'\n"
        "  StrCmp $0 '$SMPROGRAMS' +2\n"
        "  SetShellVarContext all\n"
        "  Pop $0\n")
    # The executable lies in the root of the installed tree, not in bin/
    # (bin/ is the remote-desktop client's folder).
    set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
    # WiX (cpack -G WIX) needs a fixed upgrade code so that a new version
    # replaces the old one.
    set(CPACK_WIX_UPGRADE_GUID "9F286E1D-FEEA-4A85-B42A-EAD026EE817F")
    set(CPACK_WIX_PRODUCT_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/vdi-client.ico)
else()
    set(CPACK_GENERATOR DEB TGZ)
    # The .deb installs below /usr (the generator's default); the archive
    # unpacks into one folder with the same layout inside (bin/vdi-client
    # links to lib/vdi-client/vdi-client).
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VDI_MAINTAINER}")
    # Without an emoji font the globe button on the login page shows an empty
    # box, without a CJK font the Chinese and Japanese pages do; without
    # libsecret the keychain library finds no Secret Service keyring (the
    # password key then stays in its file).
    # The remote-desktop launcher in bin/ hands every session to FreeRDP's
    # client; without one it says so in a message box. Without Qt's
    # translations, Qt's own texts (standard buttons, a line edit's context
    # menu) stay English in the Chinese and Japanese window.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "freerdp2-x11, fonts-noto-color-emoji, fonts-noto-cjk, libsecret-1-0, qt6-translations-l10n")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
    set(CPACK_DEBIAN_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # Dependencies on the Qt 6 runtime (and the C++ run time) come from the
    # libraries the executable links, found by dpkg-shlibdeps (package
    # dpkg-dev). On Debian the packages of those libraries also carry what Qt
    # loads at run time: the X11 and offscreen platform plugins (libqt6gui6)
    # and the TLS backend with its OpenSSL dependency (libqt6network6).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The synopsis is the package summary; CPack indents these lines below it.
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Log in to a virtual-desktop server, see your virtual machines with their\n"
        "status, start, shut down, restart or restore them, and connect to them:\n"
        "the remote desktop opens in FreeRDP's client.")
endif()

include(CPack)
