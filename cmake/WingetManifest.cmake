# Run by CPack once it has made the installer (CPACK_POST_BUILD_SCRIPTS):
# writes the winget manifest for exactly that file, its three parts in the
# layout the package manager's repository takes, into winget/ beside it.
# The installer's own values (identifier, scheme, silent switch) come from
# the settings the installer was made with.
set(_installer "")
foreach(_file IN LISTS CPACK_PACKAGE_FILES)
  if(_file MATCHES "\\.exe$")
    set(_installer "${_file}")
  endif()
endforeach()
if(NOT _installer)
  message(FATAL_ERROR "winget manifest: CPack made no installer (${CPACK_PACKAGE_FILES})")
endif()

# Texts go into YAML as double-quoted scalars.
function(_zorvo_yaml out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

get_filename_component(_name "${_installer}" NAME)
file(SHA256 "${_installer}" SHA256)
string(TOUPPER "${SHA256}" SHA256)
set(MANIFEST_VERSION 1.10.0)
set(IDENTIFIER "${CPACK_ZORVO_WINGET_IDENTIFIER}")
set(SCHEME "${CPACK_ZORVO_SCHEME}")
# The key of the installer's entry among the user's installed apps.
set(PRODUCT_CODE "${CPACK_ZORVO_IDENTIFIER}")
_zorvo_yaml(VERSION "${CPACK_PACKAGE_VERSION}")
_zorvo_yaml(NAME "${CPACK_NSIS_DISPLAY_NAME}")
_zorvo_yaml(PUBLISHER "${CPACK_ZORVO_PUBLISHER}")
_zorvo_yaml(PUBLISHER_URL "${CPACK_ZORVO_WINGET_PUBLISHER_URL}")
_zorvo_yaml(LICENSE "${CPACK_ZORVO_WINGET_LICENSE}")
_zorvo_yaml(SUMMARY "${CPACK_ZORVO_SUMMARY}")
_zorvo_yaml(INSTALLER_URL "${CPACK_ZORVO_WINGET_DOWNLOAD_URL}${_name}")
set(LICENSE_URL_LINE "")
if(CPACK_ZORVO_WINGET_LICENSE_URL)
  _zorvo_yaml(_url "${CPACK_ZORVO_WINGET_LICENSE_URL}")
  set(LICENSE_URL_LINE "LicenseUrl: ${_url}\n")
endif()

get_filename_component(_out "${_installer}/../winget" ABSOLUTE)
if(CPACK_PACKAGE_DIRECTORY)
  set(_out "${CPACK_PACKAGE_DIRECTORY}/winget")
endif()
file(REMOVE_RECURSE "${_out}")
set(_templates "${CPACK_ZORVO_SOURCE_DIR}/packaging/windows/winget")
configure_file("${_templates}/version.yaml.in" "${_out}/${IDENTIFIER}.yaml" @ONLY)
configure_file("${_templates}/locale.yaml.in" "${_out}/${IDENTIFIER}.locale.en-US.yaml" @ONLY)
configure_file("${_templates}/installer.yaml.in" "${_out}/${IDENTIFIER}.installer.yaml" @ONLY)
message(STATUS "winget manifest for ${_name}: ${_out}")
