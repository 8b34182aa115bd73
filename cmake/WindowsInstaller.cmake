# The Windows installer: `cpack -G NSIS64` in a Windows build tree makes
# zorvo-desktop-VERSION-win64.exe with makensis. It installs for the
# current user only, without administrator rights, into
# %LOCALAPPDATA%\Programs\Zorvo: the program, the WebView2 loader with its
# licence (when the build has the SDK), a Start-menu shortcut that carries
# the program's identifier as its AppUserModelID, and an uninstaller. The
# script is packaging/windows/NSIS.template.in; CPack hands it only CPACK_*
# variables, so everything it needs is passed as one.
if(NOT ZORVO_BACKEND STREQUAL "win32")
  return()
endif()
if(NOT ZORVO_INSTALLER_KIND STREQUAL "NSS")
  message(STATUS "ZORVO_INSTALLER_KIND is ${ZORVO_INSTALLER_KIND}, not NSS: no NSIS installer")
  return()
endif()

# The program loads the loader from its own folder, so both sit at the top
# of the installation. The loader's licence asks for its notice to travel
# with it; in the NuGet package it lies two levels above build/native.
# The loader itself is checked where the SDK is set up (cmake/WebView2.cmake);
# a folder without the licence still builds, but does not install.
if(ZORVO_WEBVIEW2_SDK_DIR)
  get_filename_component(_loader_licence "${ZORVO_WEBVIEW2_SDK_DIR}/../../LICENSE.txt" ABSOLUTE)
  if(NOT EXISTS "${_loader_licence}")
    string(CONCAT _missing "ZORVO_WEBVIEW2_SDK_DIR='${ZORVO_WEBVIEW2_SDK_DIR}': the SDK's licence, "
                  "${_loader_licence}, is missing, and the loader is not shipped without it")
    message(WARNING "${_missing}")
    install(CODE "message(FATAL_ERROR [[${_missing}]])")
  endif()
  install(FILES "${ZORVO_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll" DESTINATION .)
  install(FILES "${_loader_licence}" DESTINATION . RENAME WebView2Loader.LICENSE.txt)
endif()

# The release: this version's changelog entry, its year and notes.
include(${CMAKE_CURRENT_LIST_DIR}/Release.cmake)

# makensis reads "$" as the start of a variable.
string(REPLACE "$" "$$" _vendor "${ZORVO_AUTHOR}")
set(CPACK_ZORVO_COPYRIGHT "Copyright ${ZORVO_RELEASE_YEAR} ${ZORVO_AUTHOR}")
string(REPLACE "$" "$$" CPACK_ZORVO_NSIS_COPYRIGHT "${CPACK_ZORVO_COPYRIGHT}")
# The installer's and the uninstaller's status when they refuse because
# Zorvo is running, which the winget manifest tells the package manager.
set(CPACK_ZORVO_RUNNING_STATUS 2)

set(CPACK_GENERATOR NSIS64)
set(CPACK_PACKAGE_NAME zorvo-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${_vendor}")
set(CPACK_NSIS_DISPLAY_NAME Zorvo)
# The installed program goes without its debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
# The identifier and scheme of the program's configuration (src/context):
# the shortcut's AppUserModelID, the single-instance mutex (identifier +
# "-sim") that tells a running program, the uninstall entry's key, and the
# scheme's registry key. tests/installer fails when they drift apart.
set(CPACK_ZORVO_IDENTIFIER ai.zorvo.desktop)
set(CPACK_ZORVO_SCHEME zorvo)
set(CPACK_ZORVO_PROGRAM zorvo-desktop.exe)
string(REPLACE "$" "$$" CPACK_ZORVO_URL_INFO_ABOUT "${ZORVO_URL_INFO_ABOUT}")
string(REPLACE "$" "$$" CPACK_ZORVO_HELP_LINK "${ZORVO_HELP_LINK}")
# Signing (cmake/WindowsSigning.cmake): the program once it is staged, then
# the uninstaller and the installer from inside makensis.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsSigning.cmake)
set(CPACK_ZORVO_SIGN_COMMAND "${ZORVO_SIGN_COMMAND}")
if(ZORVO_SIGN_COMMAND)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/WindowsSignProgram.cmake)
endif()

# The winget manifest for the installer just made (cmake/WingetManifest.cmake).
set(ZORVO_WINGET_IDENTIFIER "Zorvo.Desktop" CACHE STRING "winget: the package identifier, Publisher.Package")
set(ZORVO_WINGET_DOWNLOAD_URL "https://${ZORVO_WEB_HOST}/download/" CACHE STRING
    "winget: the address the installer is published under; its file name is appended")
set(ZORVO_WINGET_PUBLISHER_URL "https://${ZORVO_WEB_HOST}/" CACHE STRING "winget: the publisher's web site")
set(ZORVO_WINGET_LICENSE_URL "" CACHE STRING "winget: where the licence can be read (optional)")
if(NOT ZORVO_WINGET_IDENTIFIER MATCHES "^[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)+$")
  message(FATAL_ERROR "ZORVO_WINGET_IDENTIFIER='${ZORVO_WINGET_IDENTIFIER}' must read Publisher.Package: "
                      "parts of letters, digits, '_', '+' or '-' joined by dots")
endif()
foreach(_var ZORVO_WINGET_DOWNLOAD_URL ZORVO_WINGET_PUBLISHER_URL ZORVO_WINGET_LICENSE_URL)
  if(${_var} AND NOT ${_var} MATCHES "^https?://[^ \"<>\\`{}|^\n\r\t]+$")
    message(FATAL_ERROR "${_var}='${${_var}}' is not an http(s) address")
  endif()
endforeach()
if(NOT ZORVO_WINGET_DOWNLOAD_URL MATCHES "/$")
  message(FATAL_ERROR "ZORVO_WINGET_DOWNLOAD_URL='${ZORVO_WINGET_DOWNLOAD_URL}' must end in '/': "
                      "the installer's file name is appended to it")
endif()
set(CPACK_ZORVO_WINGET_IDENTIFIER "${ZORVO_WINGET_IDENTIFIER}")
set(CPACK_ZORVO_WINGET_DOWNLOAD_URL "${ZORVO_WINGET_DOWNLOAD_URL}")
set(CPACK_ZORVO_WINGET_PUBLISHER_URL "${ZORVO_WINGET_PUBLISHER_URL}")
set(CPACK_ZORVO_WINGET_LICENSE_URL "${ZORVO_WINGET_LICENSE_URL}")
# The default licence reserves every right: the package manager shows it so.
if(ZORVO_LICENSE STREQUAL "LicenseRef-proprietary")
  set(CPACK_ZORVO_WINGET_LICENSE Proprietary)
else()
  set(CPACK_ZORVO_WINGET_LICENSE "${ZORVO_LICENSE}")
endif()
set(CPACK_ZORVO_PUBLISHER "${ZORVO_AUTHOR}")
set(CPACK_ZORVO_SUMMARY "${ZORVO_SUMMARY}")
set(CPACK_ZORVO_RELEASE_NOTES "${ZORVO_RELEASE_NOTES}")
# Windows 10 1809, the oldest Windows the program is built for.
set(CPACK_ZORVO_MINIMUM_OS_VERSION 10.0.17763.0)
# The web view's runtime, as the package manager knows it; the program ends
# at its start without it.
set(CPACK_ZORVO_WEBVIEW2_PACKAGE Microsoft.EdgeWebView2Runtime)
set(CPACK_ZORVO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/WingetManifest.cmake)
include(CPack)
