include(GNUInstallDirs)

# The installed tree keeps the executable and the client's bin folder side by
# side: <prefix>/lib/vdi-client/{vdi-client,bin/} on Linux, <prefix>/{vdi-client.exe,bin/} on Windows.
if(WIN32)
    set(VDI_INSTALL_APPDIR .)
else()
    set(VDI_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/vdi-client)
endif()

install(TARGETS vdi-client RUNTIME DESTINATION ${VDI_INSTALL_APPDIR})
