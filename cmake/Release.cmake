# The release this build makes, as the package's changelog
# (packaging/linux/changelog.in) tells it: its newest entry must be this
# version's. Its date is the release date the manual page, the metainfo and
# the copyright notices give; its items are the release notes of the
# Windows package manager's listing.
#
# Sets ZORVO_RELEASE_DATE (YYYY-MM-DD), ZORVO_RELEASE_YEAR and
# ZORVO_RELEASE_NOTES (one "- " line per item), and writes the changelog
# into the build tree's packaging folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
find_program(ZORVO_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
foreach(_field Version Timestamp Changes)
  execute_process(COMMAND ${ZORVO_DPKG_PARSECHANGELOG} -l ${PROJECT_BINARY_DIR}/packaging/changelog -S ${_field}
                  OUTPUT_VARIABLE _release_${_field} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT _release_Version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/linux/changelog.in: the newest entry is for ${_release_Version}, "
                      "not for this version, ${PROJECT_VERSION}")
endif()
execute_process(COMMAND date -u -d @${_release_Timestamp} +%Y-%m-%d
                OUTPUT_VARIABLE ZORVO_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(SUBSTRING "${ZORVO_RELEASE_DATE}" 0 4 ZORVO_RELEASE_YEAR)

# The entry's text comes as its header line, " .", then the items: "* "
# starts one, a deeper indented line goes on with it, "[ Name ]" lines
# name who made the items after them.
# A ";" would split CMake's list: it stands in as a unit separator meanwhile.
string(ASCII 31 _semicolon)
string(REPLACE ";" "${_semicolon}" _changes "${_release_Changes}")
string(REPLACE "\n" ";" _changes "${_changes}")
set(ZORVO_RELEASE_NOTES "")
foreach(_line IN LISTS _changes)
  string(STRIP "${_line}" _line)
  if(_line MATCHES "^\\* (.*)$")
    if(ZORVO_RELEASE_NOTES)
      string(APPEND ZORVO_RELEASE_NOTES "\n")
    endif()
    string(APPEND ZORVO_RELEASE_NOTES "- ${CMAKE_MATCH_1}")
  elseif(ZORVO_RELEASE_NOTES AND NOT _line STREQUAL "" AND NOT _line MATCHES "^\\[ .* \\]$")
    string(APPEND ZORVO_RELEASE_NOTES " ${_line}")
  endif()
endforeach()
string(REPLACE "${_semicolon}" ";" ZORVO_RELEASE_NOTES "${ZORVO_RELEASE_NOTES}")
if(NOT ZORVO_RELEASE_NOTES)
  message(FATAL_ERROR "packaging/linux/changelog.in: the newest entry lists no changes (\"  * ...\" lines)")
endif()
