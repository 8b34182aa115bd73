// The seam between a window and the web engine inside it. A web engine
// (WebView2; the recording stand-in of testing builds) implements WebView;
// the window implements WebViewHost. Everything runs on the main thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/backend.h"

namespace zorvo::win32 {

// What a web view reports to the window holding it.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  // A page called the bridge; the call carries the calling document's
  // origin as the engine knows it (page_call.h).
  virtual void on_page_call(platform::PageCall call) = 0;
  // Every navigation the engine is about to perform, and its commit; the
  // view goes on only when allowed, and takes a refused commit back as the
  // answer says.
  virtual platform::NavigationAnswer on_navigation(const platform::NavigationRequest& request) = 0;
  // A page asked for a new window or tab; the view never opens one itself.
  virtual void on_new_window(const platform::NewWindowRequest& request) = 0;
  // The engine's process behind the page ended and took the page with it;
  // returns the address to load in its place.
  virtual std::string on_page_lost() = 0;
  // A page asks for the camera, the microphone or the screen; the answer
  // may come later.
  virtual void on_media_request(const platform::MediaRequest& request, platform::MediaAnswer answer) = 0;
  // The top-level load failed; returns what to load in its place, or empty
  // to leave the engine's outcome.
  virtual std::string on_load_failed(const platform::LoadFailure& failure) = 0;
  // A document started a download; returns the (existing, empty) file to
  // write it to, or empty to cancel it.
  virtual std::string on_download(const platform::DownloadRequest& request) = 0;
  virtual void on_download_finished(std::string_view file, Status outcome) = 0;
  // The top document's title is now `page_title` (empty for none).
  virtual void on_title(std::string_view page_title) = 0;
  // The user zoomed the page (`keep`: the view is new); returns the level
  // to show (1 = 100 %).
  virtual double on_zoom(platform::ZoomChange change) = 0;
  // F11, or Escape while the window fills the screen: whether it took the
  // key (for Escape, only when it left fullscreen).
  virtual bool on_fullscreen_key(bool escape) = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // The shell's own load: its commit counts as the first again.
  virtual void navigate(std::string_view url) = 0;
  // Runs in the current top document.
  virtual void run_script(std::string_view script) = 0;
  // Lets the page go as a navigation away would (pagehide, unload), then
  // calls `done`, once.
  virtual void leave_page(std::function<void()> done) = 0;
  // The view covers `bounds`, in the parent's client coordinates.
  virtual void set_bounds(const RECT& bounds) = 0;
  // The parent window moved on the screen.
  virtual void parent_moved() = 0;
  // The window is shown, or hidden or minimized: a view nobody sees stops
  // drawing, while its page keeps running.
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;
};

struct WebViewSetup {
  HWND parent = nullptr;
  std::string window_label;
  // The bridge and the scripts every frame runs before its own; outlives
  // the view.
  const platform::PageSetup* page = nullptr;
  // The developer tools and the keyboard zoom shortcuts, both off unless
  // the window asks for them.
  bool devtools = false;
  bool zoom_hotkeys = false;
};

// Readies the build's web engine, once, before any window exists; the
// program's `identifier` names its browsing data. An engine that cannot run
// on this machine has told the user so when this fails.
Status prepare_web_engine(std::string_view identifier);

using WebViewCreated = std::function<void(Result<std::unique_ptr<WebView>>)>;

// Creates the view of the build's web engine inside `setup.parent` and hands
// it, or the reason there is none, to `done`: at once or, for an engine that
// creates its view asynchronously, later from the message loop.
void create_web_view(const WebViewSetup& setup, WebViewHost& host, WebViewCreated done);

}  // namespace zorvo::win32
