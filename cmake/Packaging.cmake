# Linux desktop integration and the .deb package: the desktop entry that
# makes "zorvo:" links open the program, its icon in every hicolor size, the
# software centres' metainfo, the manual page, and the copyright file and
# changelog that a Debian package carries. The program and its web extension
# are installed where their targets are defined.
# The one-line summary, also that of the Windows package manager's listing.
set(ZORVO_SUMMARY "Zorvo web app in a window of its own")
if(NOT ZORVO_BACKEND STREQUAL "gtk")
  return()
endif()
include(GNUInstallDirs)

set(_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
set(_out ${PROJECT_BINARY_DIR}/packaging)
set(ZORVO_WEB_ORIGIN "https://${ZORVO_WEB_HOST}")

# The release: this version's changelog entry and its date.
include(${CMAKE_CURRENT_LIST_DIR}/Release.cmake)

# Texts that land in XML or roff are escaped for it.
function(zorvo_xml_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
file(READ ${_linux}/description.txt _description)
string(STRIP "${_description}" _description)
zorvo_xml_text(ZORVO_DESCRIPTION_XML "${_description}")
string(REPLACE "\n" "\n      " ZORVO_DESCRIPTION_XML "${ZORVO_DESCRIPTION_XML}")
zorvo_xml_text(ZORVO_AUTHOR_XML "${ZORVO_AUTHOR}")
string(REPLACE "-" "\\-" ZORVO_WEB_ORIGIN_MAN "${ZORVO_WEB_ORIGIN}")

# The copyright file's licence text: each line indented by one space, " ."
# for a blank one.
if(ZORVO_LICENSE_FILE)
  file(READ "${ZORVO_LICENSE_FILE}" _license_text)
else()
  file(READ ${_linux}/all-rights-reserved.txt _license_text)
endif()
string(STRIP "${_license_text}" _license_text)
string(REGEX REPLACE "[ \t\r]*\n" "\n " ZORVO_LICENSE_TEXT " ${_license_text}")
# Replacements do not overlap, so a run of blank lines takes more than one pass.
set(_previous "")
while(NOT ZORVO_LICENSE_TEXT STREQUAL _previous)
  set(_previous "${ZORVO_LICENSE_TEXT}")
  string(REPLACE "\n \n" "\n .\n" ZORVO_LICENSE_TEXT "${ZORVO_LICENSE_TEXT}")
endwhile()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_linux}/description.txt ${_linux}/all-rights-reserved.txt ${ZORVO_LICENSE_FILE})
configure_file(${_linux}/copyright.in ${_out}/copyright @ONLY)
configure_file(${_linux}/zorvo-desktop.1.in ${_out}/zorvo-desktop.1 @ONLY)
configure_file(${_linux}/ai.zorvo.desktop.metainfo.xml.in ${_out}/ai.zorvo.desktop.metainfo.xml @ONLY)

# Debian compresses manual pages and changelogs at the highest level and
# without a time stamp, so that the same input makes the same package.
foreach(_file changelog zorvo-desktop.1)
  if(${_out}/${_file} IS_NEWER_THAN ${_out}/${_file}.gz)
    execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${_out}/${_file} OUTPUT_FILE ${_out}/${_file}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# Directories that the installation creates are world-readable whatever the
# packager's umask is.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${_linux}/ai.zorvo.desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_out}/ai.zorvo.desktop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${_out}/zorvo-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_out}/copyright ${_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvo-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZORVO_AUTHOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ZORVO_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${_description}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZORVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZORVO_WEB_ORIGIN}/")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Misspellings in the page's text fields are marked only in languages that
# have a dictionary installed; the engine's spell checker finds none itself.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
# The program and its web extension go in stripped; their debug information
# goes into zorvo-desktop-dbgsym, found by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDebugPackage.cmake)
include(CPack)
