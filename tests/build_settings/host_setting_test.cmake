# cmake -P host_setting_test.cmake: which host settings configure accepts.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/HostSetting.cmake)

set(failures 0)
# value | port allowed | accepted
foreach(case IN ITEMS
    "app.zorvo.ai|OFF|YES" "127.0.0.1|OFF|YES" "localhost|OFF|YES" "a-b.example|OFF|YES"
    "|OFF|NO" "https://app.zorvo.ai|OFF|NO" "app.zorvo.ai/|OFF|NO" "app.zorvo.ai/path|OFF|NO"
    "app zorvo.ai|OFF|NO" "app.zorvo.ai:443|OFF|NO" "-app.example|OFF|NO" "app..example|OFF|NO"
    "app.example.|OFF|NO" "user@app.example|OFF|NO" "app.example?x|OFF|NO"
    "127.0.0.1:8443|ON|YES" "127.0.0.1:0|ON|NO" "127.0.0.1:70000|ON|NO" "127.0.0.1:|ON|NO"
    "https://127.0.0.1:8443|ON|NO"
    # Only the form the URL parser gives back: anything else would never
    # match the web app's parsed origin.
    "App.Zorvo.Example|OFF|NO" "127.1|OFF|NO" "0x7f.0.0.1|OFF|NO" "0177.0.0.1|OFF|NO" "2130706433|OFF|NO"
    "127.0.0.256|OFF|NO" "1.2.3.4.5|OFF|NO" "1.2.3.0x|OFF|NO" "app.1x|OFF|YES" "10.0.0.1|OFF|YES"
    "127.0.0.1:08443|ON|NO" "127.0.0.1:443|ON|NO" "127.0.0.1:8443|ON|YES")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 value)
  list(GET parts 1 port_allowed)
  list(GET parts 2 accepted)
  zorvo_host_setting_error(error ZORVO_WEB_HOST "${value}" ${port_allowed})
  if((accepted STREQUAL "YES") EQUAL (error STREQUAL ""))
  else()
    message(SEND_ERROR "'${value}' (port allowed: ${port_allowed}): expected accepted=${accepted}, got '${error}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# The refusal names the form to write instead.
foreach(case IN ITEMS "App.Zorvo.Example|app.zorvo.example" "127.1|127.0.0.1" "0x7f.0.0.1|127.0.0.1"
                      "0177.0.0.1|127.0.0.1" "2130706433|127.0.0.1" "127.0.0.1:08443|127.0.0.1:8443"
                      "127.0.0.1:443|127.0.0.1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 value)
  list(GET parts 1 canonical)
  zorvo_host_setting_error(error ZORVO_WEB_HOST "${value}" ON)
  if(NOT error MATCHES "write it as '${canonical}'$")
    message(SEND_ERROR "'${value}': expected the message to name '${canonical}', got '${error}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} host settings judged wrongly")
endif()
