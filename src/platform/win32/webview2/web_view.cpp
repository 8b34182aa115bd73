// The WebView2 web view behind the window's seam.
#include "platform/win32/web_view.h"

#include <optional>

#include "platform/win32/runtime_missing_dialog.h"
#include "platform/win32/webview2/loader.h"

namespace zorvo::win32 {
namespace {

// Loaded once, before the first window, and kept for the process's life:
// every environment is created through it.
std::optional<webview2::Loader> loader;

}  // namespace

Status prepare_web_engine() {
  auto loaded = webview2::Loader::load_beside_program();
  Result<std::string> version = loaded ? loaded->runtime_version() : Result<std::string>(loaded.error());
  if (!version) {
    show_runtime_missing_dialog();
    return version.error();
  }
  loader.emplace(std::move(*loaded));
  return Status::success();
}

// The runtime is there; the view on it is still to come.
void create_web_view(const WebViewSetup&, WebViewHost&, WebViewCreated done) {
  done(Error{"this build of Zorvo has no WebView2 web view yet"});
}

}  // namespace zorvo::win32
