# The run time beside vdi-client.exe in a MinGW build (what windeployqt gives
# an MSVC build): the Qt DLLs, the plugins the client loads, and the MinGW
# run-time DLLs. Included by cmake/install.cmake.

# The remote-desktop launcher in bin\ is a Qt program too, and Windows looks
# for a program's DLLs beside it, not in the folder above: bin\ gets the
# modules and plugins it loads (what windeployqt gives it in an MSVC build).
set(VDI_QT_MODULES Core Gui Widgets Network)
foreach(module IN LISTS VDI_QT_MODULES)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${VDI_INSTALL_APPDIR} COMPONENT client)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${VDI_INSTALL_APPDIR}/bin COMPONENT client)
endforeach()

# Plugins, each in its folder: the Windows platform, the native style, the
# TLS backends (the client speaks HTTPS only) and the image formats.
get_target_property(VDI_QT_CORE_DLL Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT VDI_QT_CORE_DLL)
    get_target_property(VDI_QT_CORE_DLL Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(VDI_QT_PREFIX ${VDI_QT_CORE_DLL} DIRECTORY)
get_filename_component(VDI_QT_PREFIX ${VDI_QT_PREFIX} DIRECTORY)
set(VDI_QT_PLUGINS platforms/qwindows styles/qmodernwindowsstyle tls/qschannelbackend tls/qcertonlybackend
    imageformats/qico imageformats/qgif imageformats/qjpeg)
foreach(plugin IN LISTS VDI_QT_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    if(NOT EXISTS ${VDI_QT_PREFIX}/plugins/${plugin}.dll)
        message(FATAL_ERROR "The Windows Qt in ${VDI_QT_PREFIX} has no plugin ${plugin}.dll")
    endif()
    install(FILES ${VDI_QT_PREFIX}/plugins/${plugin}.dll DESTINATION ${VDI_INSTALL_APPDIR}/${folder}
            COMPONENT client)
    if(plugin MATCHES "^(platforms/qwindows|styles/)")
        install(FILES ${VDI_QT_PREFIX}/plugins/${plugin}.dll DESTINATION ${VDI_INSTALL_APPDIR}/bin/${folder}
                COMPONENT client)
    endif()
endforeach()

# The compiler's run time, found where the compiler finds its libraries.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        # libwinpthread lies with the MinGW libraries, not the compiler's.
        find_file(path_${dll} ${dll} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        set(path ${path_${dll}})
    endif()
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "The MinGW run-time DLL ${dll} was not found")
    endif()
    install(FILES ${path} DESTINATION ${VDI_INSTALL_APPDIR} COMPONENT client)
    install(FILES ${path} DESTINATION ${VDI_INSTALL_APPDIR}/bin COMPONENT client)
endforeach()
