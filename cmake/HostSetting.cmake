# zorvo_host_setting_error(<out> <name> <value> <port-allowed>)
# Sets <out> to a message saying why <value> is not a plain host (a name or
# an IP address: no scheme, port, path, space or empty value), or to "" when
# it is one. With <port-allowed>, "host:port" is accepted too.
function(zorvo_host_setting_error out name value port_allowed)
  set(host "${value}")
  if(port_allowed AND value MATCHES "^(.+):([0-9]+)$")
    set(host "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 LESS 1 OR CMAKE_MATCH_2 GREATER 65535)
      set(${out} "${name}='${value}': the port must lie between 1 and 65535" PARENT_SCOPE)
      return()
    endif()
  endif()
  # Letters, digits, dots and hyphens, starting and ending with a letter or digit.
  if(NOT host MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$" OR host MATCHES "\\.\\.")
    set(${out} "${name}='${value}' is not a plain host name or IP address (no scheme, port, path, space or empty value)"
        PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()
