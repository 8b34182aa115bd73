# Deployment settings baked into the executable. Every address the program
# uses is derived from ZORVO_WEB_HOST, so the window, sign-in page, callback
# page and content security policy can never disagree.
set(ZORVO_WEB_HOST "app.zorvo.example" CACHE STRING "Host of the web application (served over HTTPS)")
set(ZORVO_BACKEND_DOMAIN "backend.zorvo.example" CACHE STRING "Domain under which the backend service's project hosts lie")
set(ZORVO_BACKEND_DOMAIN2 "backend2.zorvo.example" CACHE STRING "Second domain of the backend service")
set(ZORVO_FONT_HOST "fonts.zorvo.example" CACHE STRING "Host that serves web fonts")
set(ZORVO_AUTHOR "The Zorvo developers" CACHE STRING "Author named in the package information")
# Who answers for the Linux package, and under which licence it is given.
set(ZORVO_MAINTAINER "${ZORVO_AUTHOR} <packages@zorvo.example>" CACHE STRING
    "Maintainer of the Linux package: a name and an address in angle brackets")
set(ZORVO_LICENSE "LicenseRef-proprietary" CACHE STRING
    "Licence of the package, as an SPDX identifier; the default reserves all rights")
set(ZORVO_LICENSE_FILE "" CACHE FILEPATH
    "Full text of ZORVO_LICENSE for the package's copyright file; empty for the default licence")
# The Windows installer's Apps & Features entry links to these when set.
set(ZORVO_URL_INFO_ABOUT "" CACHE STRING "Address of the product's web page, for the Windows uninstall entry")
set(ZORVO_HELP_LINK "" CACHE STRING "Address of the product's help, for the Windows uninstall entry")
set(ZORVO_TEST_TRUSTED_CERT "" CACHE FILEPATH
    "Testing only: PEM certificate that the web view accepts for the web host (loopback HTTPS)")

include(${CMAKE_CURRENT_LIST_DIR}/HostSetting.cmake)
foreach(_var ZORVO_WEB_HOST ZORVO_BACKEND_DOMAIN ZORVO_BACKEND_DOMAIN2 ZORVO_FONT_HOST)
  # Testing builds may serve the web app on an unprivileged loopback port.
  set(_port_allowed OFF)
  if(_var STREQUAL "ZORVO_WEB_HOST" AND ZORVO_TEST_TRUSTED_CERT)
    set(_port_allowed ON)
  endif()
  zorvo_host_setting_error(_error ${_var} "${${_var}}" ${_port_allowed})
  if(_error)
    message(FATAL_ERROR "${_error}")
  endif()
endforeach()

# The author lands in a string literal.
if(ZORVO_AUTHOR STREQUAL "" OR ZORVO_AUTHOR MATCHES "[\"\\\n]")
  message(FATAL_ERROR "ZORVO_AUTHOR='${ZORVO_AUTHOR}' must be a non-empty name without quotes, backslashes or line breaks")
endif()

# The maintainer is one contact of a control field and of the changelog.
if(NOT ZORVO_MAINTAINER MATCHES "^[^<>,\"\\\n]*[^<>,\"\\\n ] <[^<>@, \n]+@[A-Za-z0-9.-]+\\.[A-Za-z0-9-]+>$")
  message(FATAL_ERROR "ZORVO_MAINTAINER='${ZORVO_MAINTAINER}' must read 'Name <user@host>': one name, "
                      "one address, no commas, quotes, backslashes or line breaks")
endif()
if(NOT ZORVO_LICENSE MATCHES "^[A-Za-z0-9][A-Za-z0-9.+-]*$")
  message(FATAL_ERROR "ZORVO_LICENSE='${ZORVO_LICENSE}' is not one SPDX licence identifier")
endif()
# A licence named without its text would ship the default's text under another name.
if(ZORVO_LICENSE_FILE)
  if(NOT EXISTS "${ZORVO_LICENSE_FILE}" OR IS_DIRECTORY "${ZORVO_LICENSE_FILE}")
    message(FATAL_ERROR "ZORVO_LICENSE_FILE='${ZORVO_LICENSE_FILE}' is not a file")
  endif()
elseif(NOT ZORVO_LICENSE STREQUAL "LicenseRef-proprietary")
  message(FATAL_ERROR "ZORVO_LICENSE='${ZORVO_LICENSE}' needs its text in ZORVO_LICENSE_FILE")
endif()

# Each lands in a string of the installer's script.
foreach(_var ZORVO_URL_INFO_ABOUT ZORVO_HELP_LINK)
  if(NOT "${${_var}}" STREQUAL "" AND NOT "${${_var}}" MATCHES "^https?://[]!#-[^-~]+$")
    message(FATAL_ERROR "${_var}='${${_var}}' must be empty or an http(s) address without spaces, "
                        "quotes or backslashes")
  endif()
endforeach()

if(ZORVO_TEST_TRUSTED_CERT)
  if(NOT EXISTS "${ZORVO_TEST_TRUSTED_CERT}")
    message(FATAL_ERROR "ZORVO_TEST_TRUSTED_CERT='${ZORVO_TEST_TRUSTED_CERT}' does not exist")
  endif()
  file(READ "${ZORVO_TEST_TRUSTED_CERT}" ZORVO_TEST_CERT_PEM)
  if(NOT ZORVO_TEST_CERT_PEM MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "ZORVO_TEST_TRUSTED_CERT='${ZORVO_TEST_TRUSTED_CERT}' holds no PEM certificate")
  endif()
  # Rebuild when the certificate is replaced.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZORVO_TEST_TRUSTED_CERT}")
else()
  set(ZORVO_TEST_CERT_PEM "")
endif()

# The web host may carry a port in testing builds; the grant check compares
# host and port separately, so both halves are handed to the code.
if(ZORVO_WEB_HOST MATCHES "^(.+):([0-9]+)$")
  set(ZORVO_WEB_HOSTNAME "${CMAKE_MATCH_1}")
  set(ZORVO_WEB_PORT "${CMAKE_MATCH_2}")
else()
  set(ZORVO_WEB_HOSTNAME "${ZORVO_WEB_HOST}")
  set(ZORVO_WEB_PORT 0)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/zorvo/build_settings.h @ONLY)
add_library(zorvo_build_settings INTERFACE)
target_include_directories(zorvo_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
