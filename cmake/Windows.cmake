# The libraries' Windows answers. Debian ships nlohmann-json and ICU only
# for Linux, but what the Windows build needs of them is headers: json's
# whole library and, for ICU, the types and constants of the IDNA functions
# that the program finds in the system's own icu.dll at run time. The
# header folders are linked into a folder of the build tree, so that the
# cross compiler never sees the rest of the host's /usr/include.
# PNG decoding uses the system's imaging component (src/image).
find_path(ZORVO_HOST_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(ZORVO_HOST_ICU_DIR unicode/uidna.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZORVO_HOST_NLOHMANN_JSON_DIR OR NOT ZORVO_HOST_ICU_DIR)
  message(FATAL_ERROR "The Windows build needs the headers of nlohmann-json3-dev and libicu-dev")
endif()

set(_header_dir ${CMAKE_BINARY_DIR}/host-headers)
foreach(_headers IN ITEMS nlohmann unicode)
  set(_found ${ZORVO_HOST_NLOHMANN_JSON_DIR})
  if(_headers STREQUAL "unicode")
    set(_found ${ZORVO_HOST_ICU_DIR})
  endif()
  file(MAKE_DIRECTORY ${_header_dir}/${_headers})
  file(CREATE_LINK ${_found}/${_headers} ${_header_dir}/${_headers}/${_headers} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_header_dir}/nlohmann)

# icu.dll exports ICU's C functions under their plain names, without the
# version suffix that ICU's headers add by default.
add_library(zorvo_icu_headers INTERFACE)
target_include_directories(zorvo_icu_headers SYSTEM INTERFACE ${_header_dir}/unicode)
target_compile_definitions(zorvo_icu_headers INTERFACE U_DISABLE_RENAMING=1 U_SHOW_CPLUSPLUS_API=0)

# The program's resource section (icon, version, manifest): zorvo_resources.
add_subdirectory(${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/resources)

# Test programs run under Wine, each in the build's own prefix.
find_program(ZORVO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(ZORVO_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${ZORVO_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/wine/harness.py --state ${ZORVO_WINE_STATE} --)

# The WebView2 SDK's native part, in the layout of the NuGet package's
# build/native folder (include/WebView2.h, x64/WebView2Loader.dll). Without
# it the program has only the stand-in web view.
set(ZORVO_WEBVIEW2_SDK_DIR "" CACHE PATH "Folder laid out like the WebView2 NuGet package's build/native")
if(ZORVO_WEBVIEW2_SDK_DIR AND NOT EXISTS "${ZORVO_WEBVIEW2_SDK_DIR}/include/WebView2.h")
  message(FATAL_ERROR "ZORVO_WEBVIEW2_SDK_DIR='${ZORVO_WEBVIEW2_SDK_DIR}' holds no include/WebView2.h")
endif()
if(NOT ZORVO_WEBVIEW2_SDK_DIR)
  message(STATUS "No ZORVO_WEBVIEW2_SDK_DIR: the Windows program is built with the stand-in web view only")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/WebView2.cmake)
