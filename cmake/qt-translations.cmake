# Qt's own translations of the client's languages (qtbase_zh_CN, qtbase_zh_TW,
# qtbase_ja) beside the Windows program, in translations/: the client loads
# Qt's translation of the window's language from Qt's translations folder or,
# failing that, from there. Included by cmake/install.cmake on Windows only;
# on Linux they come from the system's Qt (Debian's qt6-translations-l10n).
#
# Taken from the Windows Qt when it has them, otherwise from this machine's Qt
# (the .qm format is the same on every platform), at configure time. They are
# also copied into the build tree, beside the program and the tests, so a run
# from there (the tests under Wine) finds them too.

set(VDI_QT_TRANSLATIONS qtbase_zh_CN.qm qtbase_zh_TW.qm qtbase_ja.qm)

if(NOT VDI_QT_TRANSLATIONS_DIR)
    set(candidates)
    if(QT6_INSTALL_PREFIX AND QT6_INSTALL_TRANSLATIONS)
        list(APPEND candidates ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS})
    endif()
    find_program(VDI_HOST_QTPATHS NAMES qtpaths6 qtpaths NO_CMAKE_FIND_ROOT_PATH)
    if(VDI_HOST_QTPATHS)
        execute_process(COMMAND ${VDI_HOST_QTPATHS} --query QT_INSTALL_TRANSLATIONS OUTPUT_VARIABLE host_dir
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        list(APPEND candidates ${host_dir})
    endif()
    list(APPEND candidates /usr/share/qt6/translations)
    foreach(dir IN LISTS candidates)
        set(complete TRUE)
        foreach(qm IN LISTS VDI_QT_TRANSLATIONS)
            if(NOT EXISTS ${dir}/${qm})
                set(complete FALSE)
            endif()
        endforeach()
        if(complete)
            set(VDI_QT_TRANSLATIONS_DIR ${dir})
            break()
        endif()
    endforeach()
endif()
if(NOT VDI_QT_TRANSLATIONS_DIR)
    message(FATAL_ERROR "Qt's translations ${VDI_QT_TRANSLATIONS} were found neither in the Windows Qt nor on this "
                        "machine (Debian: qt6-translations-l10n); VDI_QT_TRANSLATIONS_DIR names a folder with them")
endif()
set(VDI_QT_TRANSLATIONS_DIR ${VDI_QT_TRANSLATIONS_DIR} CACHE PATH "The folder Qt's translations are taken from")

foreach(qm IN LISTS VDI_QT_TRANSLATIONS)
    install(FILES ${VDI_QT_TRANSLATIONS_DIR}/${qm} DESTINATION ${VDI_INSTALL_APPDIR}/translations COMPONENT client)
    foreach(dir ${CMAKE_BINARY_DIR}/translations ${CMAKE_BINARY_DIR}/tests/translations)
        configure_file(${VDI_QT_TRANSLATIONS_DIR}/${qm} ${dir}/${qm} COPYONLY)
    endforeach()
endforeach()
