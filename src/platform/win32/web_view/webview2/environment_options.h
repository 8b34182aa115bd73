// The options a WebView2 environment is created with: the shell's own
// scheme registered, the rest at the runtime's defaults. WebView2 leaves
// this object to the host (its helper is WRL-only).
#pragma once

#include <WebView2.h>

#include <string>
#include <string_view>

#include "platform/win32/web_view/webview2/com.h"

namespace zorvo::win32::webview2 {

// `runtime_version` is the installed runtime's, which any environment can
// be created with, so the loader never turns the options down for it;
// `scheme` is the shell's own.
Ref<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring runtime_version, std::string_view scheme);

}  // namespace zorvo::win32::webview2
