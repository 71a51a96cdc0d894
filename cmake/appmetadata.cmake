# Files made from the one version (the CMake project) and the one
# application id: the Windows resource script and manifest, the desktop
# entry, the AppStream metainfo with the releases of CHANGELOG.md, and the
# package's changelog. They go to ${VDI_METADATA_DIR}:
#   windows/vdi-client.rc, windows/vdi-client.manifest, windows/vdi-client.ico
#   linux/<app id>.desktop, linux/<app id>.metainfo.xml, linux/changelog.gz,
#   linux/vdi-client.1.gz (the manual page, compressed)

set(VDI_METADATA_DIR ${CMAKE_BINARY_DIR}/metadata)
set(VDI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# --- the version ----------------------------------------------------------------
set(VDI_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(VDI_RC_VERSION ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)

# --- the copyright ---------------------------------------------------------------
# packaging/linux/copyright names the holder once ("Copyright: <years> <holder>"
# of its "Files: *" paragraph); the Windows version information takes the
# company name and the copyright notice from there.
file(STRINGS ${VDI_PACKAGING_DIR}/linux/copyright vdi_copyright_lines REGEX "^Copyright: " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VDI_PACKAGING_DIR}/linux/copyright)
if(NOT vdi_copyright_lines MATCHES "^Copyright: ([0-9][0-9, -]*[0-9]) (.+)$")
    message(FATAL_ERROR "packaging/linux/copyright: no line 'Copyright: <years> <holder>'")
endif()
set(VDI_COPYRIGHT_YEARS "${CMAKE_MATCH_1}")
set(VDI_COPYRIGHT_HOLDER "${CMAKE_MATCH_2}")
if(VDI_COPYRIGHT_HOLDER MATCHES "[\"\\]")
    message(FATAL_ERROR "packaging/linux/copyright: the holder holds a quote or a backslash")
endif()
set(VDI_LEGAL_COPYRIGHT "Copyright (C) ${VDI_COPYRIGHT_YEARS} ${VDI_COPYRIGHT_HOLDER}")

# --- the releases of CHANGELOG.md -------------------------------------------------
# CHANGELOG.md is a news file as appstreamcli reads it (its "markdown" form):
# each release is a heading "Version <x.y.z>" underlined with dashes, a line
# "Released: <YYYY-MM-DD>", a blank line, then "Features:" (or "Bugfixes:")
# and its "- " items. The newest release comes first and carries the
# project's version; changes not yet released go under that version too.
set(VDI_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VDI_CHANGELOG})
file(STRINGS ${VDI_CHANGELOG} vdi_changelog_lines ENCODING UTF-8)

# The package's changelog (Debian's format, Linux only) from the same
# releases: a release per "Version" heading, its items as they stand; the
# dates in RFC 5322 form (date -R), the time noon UTC.
set(vdi_releases "")
set(vdi_debian_changelog "")
set(vdi_release "")
set(vdi_items "")
macro(vdi_close_release)
    if(vdi_release)
        if(NOT vdi_date)
            message(FATAL_ERROR "CHANGELOG.md: release ${vdi_release} has no line 'Released: <YYYY-MM-DD>'")
        endif()
        if(NOT WIN32)
            execute_process(COMMAND date -u -R -d "${vdi_date} 12:00" OUTPUT_VARIABLE vdi_rfc_date
                            OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            string(APPEND vdi_debian_changelog "vdi-client (${vdi_release}) unstable; urgency=medium\n\n"
                   "${vdi_items}\n -- ${VDI_MAINTAINER}  ${vdi_rfc_date}\n\n")
        endif()
        list(APPEND vdi_releases ${vdi_release})
    endif()
    set(vdi_items "")
    set(vdi_date "")
endmacro()
foreach(line IN LISTS vdi_changelog_lines)
    if(line MATCHES "^Version ([0-9]+\\.[0-9]+\\.[0-9]+)$")
        vdi_close_release()
        set(vdi_release ${CMAKE_MATCH_1})
    elseif(line MATCHES "^Version ")
        message(FATAL_ERROR "CHANGELOG.md: a release heading must read 'Version <x.y.z>': ${line}")
    elseif(line MATCHES "^Released: ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
        set(vdi_date ${CMAKE_MATCH_1})
    elseif(vdi_release AND line MATCHES "^- (.+)$")
        # Items fit a line of the Debian changelog and hold no semicolon (CMake
        # lists are cut there); appstreamcli ends an item at its last " (".
        set(item "${CMAKE_MATCH_1}")
        string(LENGTH "${item}" length)
        if(length GREATER 76 OR item MATCHES ";" OR item MATCHES " \\(")
            message(FATAL_ERROR "CHANGELOG.md: an item longer than 76 characters, or with a semicolon or ' (': ${item}")
        endif()
        string(APPEND vdi_items "  * ${item}\n")
    endif()
endforeach()
vdi_close_release()

list(LENGTH vdi_releases vdi_release_count)
if(vdi_release_count EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md lists no release")
endif()
list(GET vdi_releases 0 vdi_newest)
if(NOT vdi_newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest release is ${vdi_newest}, the project's version ${PROJECT_VERSION}: "
                        "give the new version its entry")
endif()

# --- Windows --------------------------------------------------------------------------
configure_file(${VDI_PACKAGING_DIR}/windows/vdi-client.rc.in ${VDI_METADATA_DIR}/windows/vdi-client.rc @ONLY)
configure_file(${VDI_PACKAGING_DIR}/windows/vdi-client.manifest.in ${VDI_METADATA_DIR}/windows/vdi-client.manifest
               @ONLY)
configure_file(${VDI_PACKAGING_DIR}/windows/vdi-client.ico ${VDI_METADATA_DIR}/windows/vdi-client.ico COPYONLY)

# --- Linux --------------------------------------------------------------------------
if(NOT WIN32)
    configure_file(${VDI_PACKAGING_DIR}/linux/desktop-entry.desktop.in
                   ${VDI_METADATA_DIR}/linux/${VDI_APP_ID}.desktop @ONLY)

    # The metainfo's releases block as appstreamcli makes it from
    # CHANGELOG.md, run on a bare component and cut out of its output.
    find_program(VDI_APPSTREAMCLI appstreamcli REQUIRED) # package appstream
    set(vdi_news_dir ${VDI_METADATA_DIR}/news)
    file(WRITE ${vdi_news_dir}/bare.xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<component type=\"desktop-application\">\n  <id>${VDI_APP_ID}</id>\n</component>\n")
    file(REMOVE ${vdi_news_dir}/releases.xml)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${VDI_APPSTREAMCLI} news-to-metainfo --format=markdown
                            ${VDI_CHANGELOG} ${vdi_news_dir}/bare.xml ${vdi_news_dir}/releases.xml
                    RESULT_VARIABLE vdi_news_status OUTPUT_VARIABLE vdi_news_output ERROR_VARIABLE vdi_news_output)
    if(NOT vdi_news_status EQUAL 0 OR NOT EXISTS ${vdi_news_dir}/releases.xml)
        message(FATAL_ERROR "appstreamcli cannot read CHANGELOG.md: ${vdi_news_output}")
    endif()
    file(READ ${vdi_news_dir}/releases.xml vdi_news)
    string(FIND "${vdi_news}" "  <releases>" vdi_begin)
    string(FIND "${vdi_news}" "</releases>" vdi_end)
    if(vdi_begin LESS 0 OR vdi_end LESS vdi_begin)
        message(FATAL_ERROR "appstreamcli made no releases block of CHANGELOG.md")
    endif()
    math(EXPR vdi_length "${vdi_end} + 11 - ${vdi_begin}")
    string(SUBSTRING "${vdi_news}" ${vdi_begin} ${vdi_length} VDI_RELEASES_XML)
    configure_file(${VDI_PACKAGING_DIR}/linux/metainfo.xml.in ${VDI_METADATA_DIR}/linux/${VDI_APP_ID}.metainfo.xml
                   @ONLY)

    # Debian wants the package's documents compressed at the highest level,
    # without a time stamp.
    file(WRITE ${VDI_METADATA_DIR}/linux/changelog "${vdi_debian_changelog}")
    find_program(VDI_GZIP gzip REQUIRED)
    configure_file(${VDI_PACKAGING_DIR}/linux/vdi-client.1 ${VDI_METADATA_DIR}/linux/vdi-client.1 COPYONLY)
    foreach(document linux/changelog linux/vdi-client.1)
        execute_process(COMMAND ${VDI_GZIP} -9nc ${VDI_METADATA_DIR}/${document}
                        OUTPUT_FILE ${VDI_METADATA_DIR}/${document}.gz COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
