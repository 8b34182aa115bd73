# Authenticode signatures for what the Windows installer ships: the
# program, the uninstaller and the installer itself, signed with Debian's
# osslsigncode while `cpack -G NSIS64` packages them. The key is either in
# a PKCS#12 file or on a hardware token reached through its PKCS#11 module.
# The password or PIN is never a setting: ZORVO_SIGN_PASSWORD_ENV names the
# environment variable that holds it when cpack runs.
#
# Sets ZORVO_SIGN_COMMAND to the configured signing script (build tree,
# packaging/authenticode-sign FILE), or to nothing when nothing is signed.
set(ZORVO_SIGN_PKCS12 "" CACHE FILEPATH "Code signing: PKCS#12 file with the key and its certificate chain")
set(ZORVO_SIGN_PKCS11_MODULE "" CACHE FILEPATH "Code signing: PKCS#11 module of the token holding the key")
set(ZORVO_SIGN_PKCS11_KEY "" CACHE STRING "Code signing: PKCS#11 URI of the key on the token")
set(ZORVO_SIGN_PKCS11_CERT "" CACHE STRING
    "Code signing: the certificate, as a PKCS#11 URI on the token or a file of the certificate chain")
set(ZORVO_SIGN_PASSWORD_ENV "" CACHE STRING
    "Code signing: NAME of the environment variable holding the PKCS#12 password or the token's PIN")
set(ZORVO_SIGN_TIMESTAMP_URL "" CACHE STRING "Code signing: RFC 3161 time-stamping server")
set(ZORVO_SIGN_DESCRIPTION "Zorvo" CACHE STRING "Code signing: the signed program's description")
set(ZORVO_SIGN_URL "https://${ZORVO_WEB_HOST}/" CACHE STRING "Code signing: the signer's web address")

set(ZORVO_SIGN_COMMAND "")
if(NOT ZORVO_SIGN_PKCS12 AND NOT ZORVO_SIGN_PKCS11_MODULE)
  message(STATUS "No ZORVO_SIGN_PKCS12 or ZORVO_SIGN_PKCS11_MODULE: the program, the uninstaller and the "
                 "installer are not signed")
  return()
endif()

function(_zorvo_sign_error text)
  message(FATAL_ERROR "Code signing: ${text}")
endfunction()
# A word for the signing script, quoted so that the shell takes it as it is.
function(_zorvo_shell_word out word)
  string(REPLACE "'" "'\\''" word "${word}")
  set(${out} "'${word}'" PARENT_SCOPE)
endfunction()

set(_options "")
macro(_zorvo_sign_option option value)
  _zorvo_shell_word(_word "${value}")
  string(APPEND _options " ${option} ${_word}")
endmacro()

if(ZORVO_SIGN_PKCS12 AND ZORVO_SIGN_PKCS11_MODULE)
  _zorvo_sign_error("give ZORVO_SIGN_PKCS12 or ZORVO_SIGN_PKCS11_MODULE, not both")
elseif(ZORVO_SIGN_PKCS12)
  if(NOT EXISTS "${ZORVO_SIGN_PKCS12}" OR IS_DIRECTORY "${ZORVO_SIGN_PKCS12}")
    _zorvo_sign_error("ZORVO_SIGN_PKCS12='${ZORVO_SIGN_PKCS12}' is not a file")
  endif()
  _zorvo_sign_option(-pkcs12 "${ZORVO_SIGN_PKCS12}")
else()
  if(NOT EXISTS "${ZORVO_SIGN_PKCS11_MODULE}" OR IS_DIRECTORY "${ZORVO_SIGN_PKCS11_MODULE}")
    _zorvo_sign_error("ZORVO_SIGN_PKCS11_MODULE='${ZORVO_SIGN_PKCS11_MODULE}' is not a file")
  endif()
  if(NOT ZORVO_SIGN_PKCS11_KEY MATCHES "^pkcs11:")
    _zorvo_sign_error("ZORVO_SIGN_PKCS11_KEY='${ZORVO_SIGN_PKCS11_KEY}' is not a PKCS#11 URI (pkcs11:...)")
  endif()
  _zorvo_sign_option(-pkcs11module "${ZORVO_SIGN_PKCS11_MODULE}")
  if(ZORVO_SIGN_PKCS11_CERT MATCHES "^pkcs11:")
    _zorvo_sign_option(-pkcs11cert "${ZORVO_SIGN_PKCS11_CERT}")
  elseif(ZORVO_SIGN_PKCS11_CERT AND EXISTS "${ZORVO_SIGN_PKCS11_CERT}" AND NOT IS_DIRECTORY "${ZORVO_SIGN_PKCS11_CERT}")
    _zorvo_sign_option(-certs "${ZORVO_SIGN_PKCS11_CERT}")
  else()
    _zorvo_sign_error("ZORVO_SIGN_PKCS11_CERT='${ZORVO_SIGN_PKCS11_CERT}' is neither a PKCS#11 URI nor a file")
  endif()
  _zorvo_sign_option(-key "${ZORVO_SIGN_PKCS11_KEY}")
endif()

if(ZORVO_SIGN_PASSWORD_ENV AND NOT ZORVO_SIGN_PASSWORD_ENV MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
  # Said without the value: it may be the password itself, set by mistake.
  _zorvo_sign_error("ZORVO_SIGN_PASSWORD_ENV is not the name of an environment variable; it names the "
                    "variable that holds the password or PIN, never the password")
endif()
foreach(_var ZORVO_SIGN_DESCRIPTION ZORVO_SIGN_URL)
  if(${_var} STREQUAL "" OR ${_var} MATCHES "[\n\r]")
    _zorvo_sign_error("${_var}='${${_var}}' must be one non-empty line")
  endif()
endforeach()
if(NOT ZORVO_SIGN_URL MATCHES "^https?://[^ ]+$")
  _zorvo_sign_error("ZORVO_SIGN_URL='${ZORVO_SIGN_URL}' is not an http(s) address")
endif()
_zorvo_sign_option(-n "${ZORVO_SIGN_DESCRIPTION}")
_zorvo_sign_option(-i "${ZORVO_SIGN_URL}")
if(ZORVO_SIGN_TIMESTAMP_URL)
  if(NOT ZORVO_SIGN_TIMESTAMP_URL MATCHES "^https?://[^ ]+$")
    _zorvo_sign_error("ZORVO_SIGN_TIMESTAMP_URL='${ZORVO_SIGN_TIMESTAMP_URL}' is not an http(s) address")
  endif()
  _zorvo_sign_option(-ts "${ZORVO_SIGN_TIMESTAMP_URL}")
else()
  message(STATUS "No ZORVO_SIGN_TIMESTAMP_URL: the signatures carry no time stamp and stop being valid "
                 "when the certificate expires")
endif()

find_program(ZORVO_OSSLSIGNCODE osslsigncode)
if(NOT ZORVO_OSSLSIGNCODE)
  _zorvo_sign_error("osslsigncode is missing (Debian package osslsigncode, scripts/install-deps)")
endif()
_zorvo_shell_word(_sign_tool "${ZORVO_OSSLSIGNCODE}")
_zorvo_shell_word(_sign_password_variable "${ZORVO_SIGN_PASSWORD_ENV}")
string(STRIP "${_options}" _sign_options)
set(ZORVO_SIGN_COMMAND ${PROJECT_BINARY_DIR}/packaging/authenticode-sign)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/authenticode-sign.in ${ZORVO_SIGN_COMMAND} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
message(STATUS "Signing the program, the uninstaller and the installer with ${ZORVO_SIGN_PKCS12}${ZORVO_SIGN_PKCS11_MODULE}")
