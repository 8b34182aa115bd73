# The WebView2 SDK, reached through ZORVO_WEBVIEW2_SDK_DIR (a folder laid
# out like the NuGet package's build/native) and never copied into the
# source tree. It gives the interface header, as the target
# zorvo_webview2_sdk, and the loader, which the build puts beside the
# program (target zorvo_webview2_loader): the program loads it from there
# at run time and is not linked against it.
if(NOT ZORVO_WEBVIEW2_SDK_DIR)
  return()
endif()
set(_loader ${ZORVO_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll)
if(NOT EXISTS ${_loader})
  message(FATAL_ERROR "ZORVO_WEBVIEW2_SDK_DIR='${ZORVO_WEBVIEW2_SDK_DIR}' holds no x64/WebView2Loader.dll")
endif()

add_library(zorvo_webview2_sdk INTERFACE)
# The header's own warnings are not the project's.
target_include_directories(zorvo_webview2_sdk SYSTEM INTERFACE
  ${ZORVO_WEBVIEW2_SDK_DIR}/include ${PROJECT_SOURCE_DIR}/src/platform/win32/web_view/webview2/mingw)

add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_loader} ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  DEPENDS ${_loader}
  COMMENT "Putting the SDK's WebView2Loader.dll beside the program")
add_custom_target(zorvo_webview2_loader DEPENDS ${PROJECT_BINARY_DIR}/WebView2Loader.dll)
