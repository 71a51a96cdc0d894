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
# A release is a line "## <version> - <YYYY-MM-DD>" followed by "- " items.
set(VDI_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VDI_CHANGELOG})
file(STRINGS ${VDI_CHANGELOG} vdi_changelog_lines ENCODING UTF-8)

function(vdi_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(VDI_RELEASES_XML "")
set(vdi_releases "")
set(vdi_debian_changelog "")
set(vdi_release "")
set(vdi_items "")
# Closes the release read so far: its XML and its entry of the Debian changelog.
macro(vdi_close_release)
    if(vdi_release)
        string(APPEND VDI_RELEASES_XML "    <release version=\"${vdi_release}\" date=\"${vdi_date}\">\n"
               "      <description>\n        <ul>\n")
        set(vdi_debian_items "")
        foreach(item IN LISTS vdi_items)
            vdi_xml_escape(escaped "${item}")
            string(APPEND VDI_RELEASES_XML "          <li>${escaped}</li>\n")
            string(APPEND vdi_debian_items "  * ${item}\n")
        endforeach()
        string(APPEND VDI_RELEASES_XML "        </ul>\n      </description>\n    </release>\n")
        # Debian's changelog dates are in RFC 5322 form; the time is noon UTC.
        vdi_rfc5322_date(vdi_rfc_date ${vdi_date})
        string(APPEND vdi_debian_changelog "vdi-client (${vdi_release}) unstable; urgency=medium\n\n${vdi_debian_items}\n"
               " -- ${VDI_MAINTAINER}  ${vdi_rfc_date}\n\n")
        list(APPEND vdi_releases ${vdi_release})
    endif()
    set(vdi_items "")
endmacro()

# "2026-12-20" to "Sun, 20 Dec 2026 12:00:00 +0000" (Zeller's congruence for the weekday).
function(vdi_rfc5322_date out date)
    string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" match "${date}")
    if(NOT match)
        message(FATAL_ERROR "CHANGELOG.md: the date '${date}' is not YYYY-MM-DD")
    endif()
    set(year ${CMAKE_MATCH_1})
    math(EXPR month "${CMAKE_MATCH_2} + 0")
    math(EXPR day "${CMAKE_MATCH_3} + 0")
    set(y ${year})
    set(m ${month})
    if(m LESS 3)
        math(EXPR m "${m} + 12")
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400) % 7")
    set(weekdays Sat Sun Mon Tue Wed Thu Fri)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekdayName)
    math(EXPR monthIndex "${month} - 1")
    list(GET months ${monthIndex} monthName)
    if(day LESS 10)
        set(day "0${day}")
    endif()
    set(${out} "${weekdayName}, ${day} ${monthName} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS vdi_changelog_lines)
    if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9-]+)$")
        vdi_close_release()
        set(vdi_release ${CMAKE_MATCH_1})
        set(vdi_date ${CMAKE_MATCH_2})
    elseif(line MATCHES "^## ")
        message(FATAL_ERROR "CHANGELOG.md: a release heading must read '## <version> - <YYYY-MM-DD>': ${line}")
    elseif(vdi_release AND line MATCHES "^- (.+)$")
        # Items fit a line of the Debian changelog, and hold no semicolon
        # (CMake lists are cut there).
        set(item "${CMAKE_MATCH_1}")
        string(LENGTH "${item}" length)
        if(length GREATER 76 OR item MATCHES ";")
            message(FATAL_ERROR "CHANGELOG.md: an item longer than 76 characters or with a semicolon: ${item}")
        endif()
        list(APPEND vdi_items "${item}")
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
configure_file(${VDI_PACKAGING_DIR}/linux/desktop-entry.desktop.in ${VDI_METADATA_DIR}/linux/${VDI_APP_ID}.desktop
               @ONLY)
configure_file(${VDI_PACKAGING_DIR}/linux/metainfo.xml.in ${VDI_METADATA_DIR}/linux/${VDI_APP_ID}.metainfo.xml @ONLY)
file(WRITE ${VDI_METADATA_DIR}/linux/changelog "${vdi_debian_changelog}")
if(NOT WIN32)
    # Debian wants the package's documents compressed at the highest level,
    # without a time stamp.
    find_program(VDI_GZIP gzip REQUIRED)
    configure_file(${VDI_PACKAGING_DIR}/linux/vdi-client.1 ${VDI_METADATA_DIR}/linux/vdi-client.1 COPYONLY)
    foreach(document linux/changelog linux/vdi-client.1)
        execute_process(COMMAND ${VDI_GZIP} -9nc ${VDI_METADATA_DIR}/${document}
                        OUTPUT_FILE ${VDI_METADATA_DIR}/${document}.gz COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
