# Deployment settings baked into the executable. Every address the program
# uses is derived from ZORVO_WEB_HOST, so the window, sign-in page, callback
# page and content security policy can never disagree.
set(ZORVO_WEB_HOST "app.zorvo.example" CACHE STRING "Host of the web application (served over HTTPS)")
set(ZORVO_BACKEND_DOMAIN "backend.zorvo.example" CACHE STRING "Domain under which the backend service's project hosts lie")
set(ZORVO_BACKEND_DOMAIN2 "backend2.zorvo.example" CACHE STRING "Second domain of the backend service")
set(ZORVO_FONT_HOST "fonts.zorvo.example" CACHE STRING "Host that serves web fonts")
set(ZORVO_AUTHOR "The Zorvo developers" CACHE STRING "Author named in the package information")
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
