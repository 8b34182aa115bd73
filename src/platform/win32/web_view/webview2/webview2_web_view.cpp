// The WebView2 web view behind the window's seam.
#include "platform/win32/web_view/web_view.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/desktop/runtime_missing_dialog.h"
#include "platform/win32/loop/system_error.h"
#include "platform/win32/web_view/webview2/bridge_transport.h"
#include "platform/win32/web_view/webview2/com.h"
#include "platform/win32/web_view/webview2/environment_options.h"
#include "platform/win32/web_view/webview2/loader.h"
#include "platform/win32/web_view/webview2/menu_items.h"
#include "platform/win32/web_view/webview2/page_message.h"
#include "platform/win32/loop/wide.h"
#include "platform/win32/loop/window_class.h"
#include "shell/crash_backoff.h"

namespace zorvo::win32 {
namespace {

using namespace webview2;

// Loaded once, before the first window, and kept for the process's life:
// every environment is created through it.
std::optional<Loader> loader;
std::wstring runtime_version;
std::wstring user_data_folder;

Error failure(std::string what, HRESULT code) {
  return Error{std::move(what) + ": " + hresult_text(code)};
}

// The runtime's default per-user place for a program's browsing data:
// under the user's local application data, named after the program. Beside
// the executable would do for a portable copy only; an installed program
// cannot write there.
Result<std::wstring> browsing_data_folder(std::string_view identifier) {
  PWSTR local = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  std::wstring folder = SUCCEEDED(found) && local != nullptr ? local : L"";
  CoTaskMemFree(local);
  if (FAILED(found)) return failure("cannot find the local application data folder", found);
  return folder + L"\\" + widen(identifier);
}

std::wstring version_number(std::wstring version) {
  // A non-stable channel adds " beta" and the like.
  if (const size_t space = version.find(L' '); space != std::wstring::npos) version.resize(space);
  return version;
}

constexpr UINT recreate_message = WM_APP + 1;
// Loads what the shell put in place of a failed load, once the failure's
// event has returned.
constexpr UINT replace_message = WM_APP + 2;
// A view that could not be made again after its browser process ended is
// tried again, ever less often, while the window, the tray and the single
// instance go on.
constexpr UINT_PTR recreate_timer = 1;
constexpr wchar_t message_window_class[] = L"ZorvoWebView2Messages";

class WebView2 final : public WebView {
 public:
  WebView2(const WebViewSetup& setup, WebViewHost& host)
      : host_(host), parent_(setup.parent), label_(setup.window_label), page_(*setup.page),
        script_(widen(document_script(*setup.page))), devtools_(setup.devtools), zoom_hotkeys_(setup.zoom_hotkeys) {}
  WebView2(const WebView2&) = delete;
  WebView2& operator=(const WebView2&) = delete;
  ~WebView2() override {
    close();
    if (messages_ != nullptr) destroy_window(messages_);
  }

  // Calls `ready` once the view can load pages: its scripts are in place
  // for every document to come.
  void start(std::function<void(Status)> ready) {
    ready_ = std::move(ready);
    if (messages_ == nullptr) {
      if (Status registered = register_window_class({message_window_class, message_proc}); !registered)
        return finish(registered);
      messages_ = CreateWindowExW(0, message_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), this);
      if (messages_ == nullptr) return finish(window_creation_error("cannot create the web view's message window"));
    }
    const Ref<ICoreWebView2EnvironmentOptions> options =
        make_environment_options(runtime_version, page_.asset_origin.scheme);
    const auto created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT code, ICoreWebView2Environment* environment) {
          if (FAILED(code) || environment == nullptr)
            return finish(failure("cannot create the WebView2 environment", FAILED(code) ? code : E_FAIL)), S_OK;
          environment_ = Ref<ICoreWebView2Environment>::borrow(environment);
          create_controller();
          return S_OK;
        });
    const HRESULT started =
        loader->create_environment()(nullptr, user_data_folder.c_str(), options.get(), created.get());
    if (FAILED(started)) finish(failure("cannot create the WebView2 environment", started));
  }

  void navigate(std::string_view url) override {
    // Known before the view hears of it, should its navigation events come
    // at once.
    shell_target_ = url;
    if (view_) view_->Navigate(widen(shell_target_).c_str());
  }
  void run_script(std::string_view script) override {
    // The outcome is the script's own business; a handler is passed all the
    // same, as the runtime's documentation shows every call with one.
    if (view_)
      view_->ExecuteScript(widen(script).c_str(), handler<ICoreWebView2ExecuteScriptCompletedHandler>(
                                                      IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                                      [](HRESULT, LPCWSTR) { return S_OK; })
                                                      .get());
  }
  // A blank document takes the page's place: the view is closed only once
  // the page has run what it runs as it goes.
  void leave_page(std::function<void()> done) override {
    if (!view_) return done();
    left_ = std::move(done);
    if (FAILED(view_->Navigate(L"about:blank"))) std::exchange(left_, {})();
  }

  void set_bounds(const RECT& bounds) override {
    bounds_ = bounds;
    if (controller_) controller_->put_Bounds(bounds);
  }
  void parent_moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void set_visible(bool visible) override {
    visible_ = visible;
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
  }
  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

 private:
  // What a reply needs to find its frame: it may come after the view or
  // the frame is gone, or after the frame shows another document.
  struct Bridge {
    FrameRoutes routes;
    Ref<ICoreWebView2> top;
    std::map<FrameRoutes::Frame, Ref<ICoreWebView2Frame2>> frames;
    // Frames of the page whose permission requests come to the view's
    // handler, for want of one of their own (ICoreWebView2Frame3).
    int frames_asking_as_the_view = 0;
  };

  void finish(Status status) {
    if (ready_) std::exchange(ready_, nullptr)(std::move(status));
  }

  // Events of a frame can outlive the view they came from, when a browser
  // crash replaced it: they speak for their own bridge only, and not at all
  // once it is gone.
  template <class Function>
  auto for_bridge(Function function) {
    return [bridge = std::weak_ptr<Bridge>(bridge_), function](auto*, auto* args) {
      if (const auto alive = bridge.lock()) function(alive, args);
      return S_OK;
    };
  }

  // Adds `handler` to an event of `source` and keeps its registration,
  // under the frame it belongs to, for close() to remove.
  template <class Source, class Handler>
  void subscribe(FrameRoutes::Frame frame, const Ref<Source>& source,
                 HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                 HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), const Ref<Handler>& handler) {
    EventRegistrationToken token{};
    if (FAILED((source.get()->*add)(handler.get(), &token))) return;
    subscriptions_[frame].push_back([source, remove, token] { (source.get()->*remove)(token); });
  }

  void create_controller() {
    const auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT code, ICoreWebView2Controller* controller) {
          if (FAILED(code) || controller == nullptr)
            return finish(failure("cannot create the WebView2 controller", FAILED(code) ? code : E_FAIL)), S_OK;
          controller_ = Ref<ICoreWebView2Controller>::borrow(controller);
          if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_)
            return finish(Error{"the WebView2 controller has no web view"}), S_OK;
          if (Status configured = configure(); !configured) return finish(configured), S_OK;
          install_scripts();
          return S_OK;
        });
    const HRESULT started = environment_->CreateCoreWebView2Controller(parent_, created.get());
    if (FAILED(started)) finish(failure("cannot create the WebView2 controller", started));
  }

  Status configure() {
    bridge_ = std::make_shared<Bridge>();
    bridge_->top = view_;
    controller_->put_Bounds(bounds_);
    controller_->put_IsVisible(visible_ ? TRUE : FALSE);
    // A file dropped from outside would replace the app with itself.
    if (auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
      controller4->put_AllowExternalDrop(FALSE);

    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
      // Pages reach the shell through the bridge alone.
      settings->put_AreHostObjectsAllowed(FALSE);
      // As in the Linux window: no tools, no keyboard zoom and no status
      // bar unless asked for; the runtime's defaults are a browser's.
      settings->put_AreDevToolsEnabled(devtools_ ? TRUE : FALSE);
      settings->put_IsZoomControlEnabled(zoom_hotkeys_ ? TRUE : FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      // A failed load shows nothing of the runtime's own: the shell puts
      // its page in its place, or the load stays blank.
      settings->put_IsBuiltInErrorPageEnabled(FALSE);
    }

    if (Status served = serve_shell_origin(); !served) return served;
    subscribe(FrameRoutes::top, controller_, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
              &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
              handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                  IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                  [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                    key_pressed(args);
                    return S_OK;
                  }));
    shown_zoom_ = host_.on_zoom(platform::ZoomChange::keep);
    controller_->put_ZoomFactor(shown_zoom_);
    subscribe(FrameRoutes::top, controller_, &ICoreWebView2Controller::add_ZoomFactorChanged,
              &ICoreWebView2Controller::remove_ZoomFactorChanged,
              handler<ICoreWebView2ZoomFactorChangedEventHandler>(IID_ICoreWebView2ZoomFactorChangedEventHandler,
                                                                  [this](ICoreWebView2Controller*, IUnknown*) {
                                                                    zoom_changed();
                                                                    return S_OK;
                                                                  }));
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_WebMessageReceived,
              &ICoreWebView2::remove_WebMessageReceived,
              handler<ICoreWebView2WebMessageReceivedEventHandler>(
                  IID_ICoreWebView2WebMessageReceivedEventHandler,
                  for_bridge([this](const auto& bridge, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    receive(bridge, FrameRoutes::top, args);
                  })));
    if (auto view4 = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
      subscribe(FrameRoutes::top, view4, &ICoreWebView2_4::add_FrameCreated, &ICoreWebView2_4::remove_FrameCreated,
                handler<ICoreWebView2FrameCreatedEventHandler>(
                    IID_ICoreWebView2FrameCreatedEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                      frame_created(args);
                      return S_OK;
                    }));
    }
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_NavigationStarting,
              &ICoreWebView2::remove_NavigationStarting,
              handler<ICoreWebView2NavigationStartingEventHandler>(
                  IID_ICoreWebView2NavigationStartingEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    navigation_starting(platform::NavigationFrame::top, args);
                    return S_OK;
                  }));
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_FrameNavigationStarting,
              &ICoreWebView2::remove_FrameNavigationStarting,
              handler<ICoreWebView2NavigationStartingEventHandler>(
                  IID_ICoreWebView2NavigationStartingEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    navigation_starting(platform::NavigationFrame::sub, args);
                    return S_OK;
                  }));
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
              handler<ICoreWebView2ContentLoadingEventHandler>(
                  IID_ICoreWebView2ContentLoadingEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                    if (left_) return S_OK;
                    // The runtime's error document is no page of the window's.
                    BOOL error_page = FALSE;
                    if (FAILED(args->get_IsErrorPage(&error_page)) || !error_page) committed();
                    return S_OK;
                  }));
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_DocumentTitleChanged,
              &ICoreWebView2::remove_DocumentTitleChanged,
              handler<ICoreWebView2DocumentTitleChangedEventHandler>(
                  IID_ICoreWebView2DocumentTitleChangedEventHandler, [this](ICoreWebView2*, IUnknown*) {
                    // The runtime stands the address in for a document
                    // without a title of its own.
                    std::string title = take_string([&](LPWSTR* out) { return view_->get_DocumentTitle(out); });
                    host_.on_title(title == top_document() ? std::string() : title);
                    return S_OK;
                  }));
    if (auto view11 = view_.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
      subscribe(FrameRoutes::top, view11, &ICoreWebView2_11::add_ContextMenuRequested,
                &ICoreWebView2_11::remove_ContextMenuRequested,
                handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                    IID_ICoreWebView2ContextMenuRequestedEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                      context_menu(args);
                      return S_OK;
                    }));
    }
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_NavigationCompleted,
              &ICoreWebView2::remove_NavigationCompleted,
              handler<ICoreWebView2NavigationCompletedEventHandler>(
                  IID_ICoreWebView2NavigationCompletedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                    if (left_) return std::exchange(left_, {})(), S_OK;
                    navigation_completed(args);
                    return S_OK;
                  }));
    if (auto view4 = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
      subscribe(FrameRoutes::top, view4, &ICoreWebView2_4::add_DownloadStarting,
                &ICoreWebView2_4::remove_DownloadStarting,
                handler<ICoreWebView2DownloadStartingEventHandler>(
                    IID_ICoreWebView2DownloadStartingEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                      download_starting(args);
                      return S_OK;
                    }));
    }
    // A certificate that fails is refused outright, with no page of the
    // runtime's that could let the user go on.
    if (auto view14 = view_.query<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
      subscribe(FrameRoutes::top, view14, &ICoreWebView2_14::add_ServerCertificateErrorDetected,
                &ICoreWebView2_14::remove_ServerCertificateErrorDetected,
                handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                    IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                    [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                      args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
                      return S_OK;
                    }));
    }
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_NewWindowRequested,
              &ICoreWebView2::remove_NewWindowRequested,
              handler<ICoreWebView2NewWindowRequestedEventHandler>(
                  IID_ICoreWebView2NewWindowRequestedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    new_window(args);
                    return S_OK;
                  }));
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_PermissionRequested,
              &ICoreWebView2::remove_PermissionRequested,
              handler<ICoreWebView2PermissionRequestedEventHandler>(
                  IID_ICoreWebView2PermissionRequestedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                    permission_requested(args, platform::NavigationFrame::top);
                    return S_OK;
                  }));
    if (auto view27 = view_.query<ICoreWebView2_27>(IID_ICoreWebView2_27)) {
      subscribe(FrameRoutes::top, view27, &ICoreWebView2_27::add_ScreenCaptureStarting,
                &ICoreWebView2_27::remove_ScreenCaptureStarting,
                handler<ICoreWebView2ScreenCaptureStartingEventHandler>(
                    IID_ICoreWebView2ScreenCaptureStartingEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2ScreenCaptureStartingEventArgs* args) {
                      screen_capture_starting(args, platform::NavigationFrame::top);
                      return S_OK;
                    }));
    }
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
              handler<ICoreWebView2ProcessFailedEventHandler>(
                  IID_ICoreWebView2ProcessFailedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    process_failed(args);
                    return S_OK;
                  }));
    return Status::success();
  }

  // Every request for the shell's scheme is answered here, from frames
  // and workers too where the runtime can tell them apart; none reaches a
  // network.
  Status serve_shell_origin() {
    const std::wstring filter = widen(page_.asset_origin.scheme) + L"://*";
    HRESULT added = E_NOINTERFACE;
    if (auto view22 = view_.query<ICoreWebView2_22>(IID_ICoreWebView2_22))
      added = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    if (FAILED(added))
      added = view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return failure("cannot serve the shell's own pages", added);
    subscribe(FrameRoutes::top, view_, &ICoreWebView2::add_WebResourceRequested,
              &ICoreWebView2::remove_WebResourceRequested,
              handler<ICoreWebView2WebResourceRequestedEventHandler>(
                  IID_ICoreWebView2WebResourceRequestedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    serve(args);
                    return S_OK;
                  }));
    return Status::success();
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    const std::string url = take_string([&](LPWSTR* out) { return request->get_Uri(out); });
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    args->get_ResourceContext(&kind);
    const bool served = serves_shell_request(url, kind == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, top_document(),
                                             shell_target_, page_.asset_origin);
    // Refused as a missing asset is: the same 404 with the policy.
    const platform::AssetResponse answer = page_.respond(served ? url : std::string());
    // The runtime reads the stream on a thread of its own; a memory stream
    // from the shell is free-threaded.
    const auto stream = Ref<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    Ref<ICoreWebView2WebResourceResponse> response;
    if (FAILED(environment_->CreateWebResourceResponse(stream.get(), answer.status, widen(answer.reason).c_str(),
                                                       widen(response_headers(answer)).c_str(), response.put())))
      return;
    args->put_Response(response.get());
  }

  void install_scripts() {
    view_->AddScriptToExecuteOnDocumentCreated(
        script_.c_str(), handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             [this](HRESULT code, LPCWSTR) {
                               if (FAILED(code))
                                 finish(failure("cannot install the page bridge", code));
                               else
                                 finish(Status::success());
                               return S_OK;
                             })
                             .get());
  }

  void receive(const std::shared_ptr<Bridge>& bridge, FrameRoutes::Frame frame,
               ICoreWebView2WebMessageReceivedEventArgs* args) {
    const std::string source = take_string([&](LPWSTR* out) { return args->get_Source(out); });
    const std::string message = take_string([&](LPWSTR* out) { return args->get_WebMessageAsJson(out); });
    const auto posted = parse_posted_call(message);
    if (!posted) return;
    const auto ticket = bridge->routes.ticket(frame);
    platform::PageCall call;
    call.command = posted->command;
    call.args = posted->args;
    call.window_label = label_;
    call.webview_label = label_;
    call.origin = posted->opaque ? "null" : origin_of_source(source, page_.asset_origin);
    call.current = ticket.has_value();
    if (ticket) call.document = bridge->routes.document_name(*ticket);
    call.respond = [weak = std::weak_ptr<Bridge>(bridge), ticket, id = posted->id](platform::Reply reply) {
      const auto alive = weak.lock();
      if (!alive || !ticket || !alive->routes.reaches(*ticket)) return;
      const std::wstring text = widen(reply_message(id, reply));
      if (ticket->frame == FrameRoutes::top) {
        alive->top->PostWebMessageAsJson(text.c_str());
      } else if (auto found = alive->frames.find(ticket->frame); found != alive->frames.end()) {
        found->second->PostWebMessageAsJson(text.c_str());
      }
    };
    host_.on_page_call(std::move(call));
  }

  void frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
    Ref<ICoreWebView2Frame> frame;
    if (FAILED(args->get_Frame(frame.put())) || !frame) return;
    watch_frame(frame);
  }

  // A frame's own messages, commits and end; and, where the runtime tells
  // of them, the frames inside it.
  void watch_frame(const Ref<ICoreWebView2Frame>& frame) {
    const FrameRoutes::Frame id = bridge_->routes.add();
    auto frame3 = frame.query<ICoreWebView2Frame3>(IID_ICoreWebView2Frame3);
    if (!frame3) ++bridge_->frames_asking_as_the_view;
    subscribe(id, frame, &ICoreWebView2Frame::add_Destroyed, &ICoreWebView2Frame::remove_Destroyed,
              handler<ICoreWebView2FrameDestroyedEventHandler>(
                  IID_ICoreWebView2FrameDestroyedEventHandler,
                  for_bridge([this, id, asking_as_the_view = !frame3](const auto& bridge, IUnknown*) {
                    bridge->routes.remove(id);
                    bridge->frames.erase(id);
                    if (asking_as_the_view) --bridge->frames_asking_as_the_view;
                    // Gone with the frame, with nothing left to remove.
                    subscriptions_.erase(id);
                  })));
    auto frame2 = frame.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
    // A runtime without it cannot deliver the frame's messages at all.
    if (!frame2) return;
    bridge_->frames[id] = frame2;
    subscribe(id, frame2, &ICoreWebView2Frame2::add_WebMessageReceived, &ICoreWebView2Frame2::remove_WebMessageReceived,
              handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                  IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                  for_bridge([this, id](const auto& bridge, auto* args) { receive(bridge, id, args); })));
    subscribe(id, frame2, &ICoreWebView2Frame2::add_ContentLoading, &ICoreWebView2Frame2::remove_ContentLoading,
              handler<ICoreWebView2FrameContentLoadingEventHandler>(
                  IID_ICoreWebView2FrameContentLoadingEventHandler,
                  for_bridge([id](const auto& bridge, ICoreWebView2ContentLoadingEventArgs*) {
                    bridge->routes.committed(id);
                  })));
    // A frame's requests are its own: taken here, they do not reach the
    // view's handler, which would take them for the top document's.
    if (frame3) {
      subscribe(id, frame3, &ICoreWebView2Frame3::add_PermissionRequested,
                &ICoreWebView2Frame3::remove_PermissionRequested,
                handler<ICoreWebView2FramePermissionRequestedEventHandler>(
                    IID_ICoreWebView2FramePermissionRequestedEventHandler,
                    for_bridge([this](const auto&, ICoreWebView2PermissionRequestedEventArgs2* args) {
                      args->put_Handled(TRUE);
                      permission_requested(args, platform::NavigationFrame::sub);
                    })));
    }
    if (auto frame6 = frame.query<ICoreWebView2Frame6>(IID_ICoreWebView2Frame6)) {
      subscribe(id, frame6, &ICoreWebView2Frame6::add_ScreenCaptureStarting,
                &ICoreWebView2Frame6::remove_ScreenCaptureStarting,
                handler<ICoreWebView2FrameScreenCaptureStartingEventHandler>(
                    IID_ICoreWebView2FrameScreenCaptureStartingEventHandler,
                    for_bridge([this](const auto&, ICoreWebView2ScreenCaptureStartingEventArgs* args) {
                      args->put_Handled(TRUE);
                      screen_capture_starting(args, platform::NavigationFrame::sub);
                    })));
    }
    if (auto frame7 = frame.query<ICoreWebView2Frame7>(IID_ICoreWebView2Frame7)) {
      subscribe(id, frame7, &ICoreWebView2Frame7::add_FrameCreated, &ICoreWebView2Frame7::remove_FrameCreated,
                handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
                    IID_ICoreWebView2FrameChildFrameCreatedEventHandler,
                    [this](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* args) {
                      frame_created(args);
                      return S_OK;
                    }));
    }
  }

  void navigation_starting(platform::NavigationFrame frame, ICoreWebView2NavigationStartingEventArgs* args) {
    if (left_) return;  // the shell's own way out
    BOOL user = FALSE, redirect = FALSE;
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirect);
    platform::NavigationRequest request{take_string([&](LPWSTR* out) { return args->get_Uri(out); }), frame,
                                        user != FALSE};
    request.redirect = redirect != FALSE;
    if (frame == platform::NavigationFrame::top) {
      if (!request.redirect) top_navigation_.clear();
      top_navigation_.push_back(request.target);
      starting_ = request.target;
      starting_shell_target_ = !shell_target_.empty() && request.target == shell_target_;
      args->get_NavigationId(&starting_id_);
    }
    if (host_.on_navigation(request) == platform::NavigationVerdict::refuse) args->put_Cancel(TRUE);
  }

  // The runtime's menu without what has no place in the app's window, and
  // an "Open Link" that a link takes as if clicked.
  void context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    Ref<ICoreWebView2ContextMenuItemCollection> items;
    if (FAILED(args->get_MenuItems(items.put())) || !items) return;
    trim_menu(items);
    Ref<ICoreWebView2ContextMenuTarget> target;
    BOOL link = FALSE;
    if (FAILED(args->get_ContextMenuTarget(target.put())) || !target || FAILED(target->get_HasLinkUri(&link)) || !link)
      return;
    const auto environment9 = environment_.query<ICoreWebView2Environment9>(IID_ICoreWebView2Environment9);
    Ref<ICoreWebView2ContextMenuItem> open;
    if (!environment9 || FAILED(environment9->CreateContextMenuItem(L"Open Link", nullptr,
                                                                    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND,
                                                                    open.put())) || !open)
      return;
    const std::string address = take_string([&](LPWSTR* out) { return target->get_LinkUri(out); });
    EventRegistrationToken token{};
    open->add_CustomItemSelected(handler<ICoreWebView2CustomItemSelectedEventHandler>(
                                     IID_ICoreWebView2CustomItemSelectedEventHandler,
                                     [this, address](ICoreWebView2ContextMenuItem*, IUnknown*) {
                                       open_link(address);
                                       return S_OK;
                                     }).get(),
                                 &token);
    UINT32 count = 0;
    if (SUCCEEDED(items->get_Count(&count)) && count > 0) {
      // Ahead of a separator from the copy items below.
      Ref<ICoreWebView2ContextMenuItem> separator;
      if (SUCCEEDED(environment9->CreateContextMenuItem(L"", nullptr, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR,
                                                       separator.put())) && separator)
        items->InsertValueAtIndex(0, separator.get());
    }
    items->InsertValueAtIndex(0, open.get());
  }

  // Drops the items the app's window has no use for, submenus' included,
  // and the separators that would then stand at an end or beside another.
  void trim_menu(const Ref<ICoreWebView2ContextMenuItemCollection>& items) const {
    UINT32 count = 0;
    if (FAILED(items->get_Count(&count))) return;
    bool after_separator = true;  // nothing kept yet counts as one
    for (UINT32 i = 0; i < count;) {
      Ref<ICoreWebView2ContextMenuItem> item;
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      if (FAILED(items->GetValueAtIndex(i, item.put())) || !item || FAILED(item->get_Kind(&kind))) return;
      const std::wstring name = widen(take_string([&](LPWSTR* out) { return item->get_Name(out); }));
      bool keep = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? !after_separator
                                                                       : keeps_menu_item(name, devtools_);
      if (keep && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) {
        Ref<ICoreWebView2ContextMenuItemCollection> children;
        UINT32 left = 0;
        if (SUCCEEDED(item->get_Children(children.put())) && children) {
          trim_menu(children);
          keep = SUCCEEDED(children->get_Count(&left)) && left > 0;
        }
      }
      if (!keep) {
        if (FAILED(items->RemoveValueAtIndex(i))) return;
        --count;
        continue;
      }
      after_separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      ++i;
    }
    if (after_separator && count > 0) items->RemoveValueAtIndex(count - 1);
  }

  // As a click on the link would go: the shell's rule first.
  void open_link(const std::string& address) {
    platform::NavigationRequest request{address, platform::NavigationFrame::top, true};
    if (host_.on_navigation(request) == platform::NavigationVerdict::allow) view_->Navigate(widen(address).c_str());
  }

  // The window's keys the runtime has none of: F11 (and Escape out of
  // fullscreen) and Ctrl+W, which closes the window as its close button
  // does. The runtime asks before the page sees the key, and takes no call
  // from here until this returns: the close goes by a posted message.
  void key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
        FAILED(args->get_VirtualKey(&key)))
      return;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, others = GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0;
    bool taken = false;
    if (!ctrl && !others && (key == VK_F11 || key == VK_ESCAPE))
      taken = host_.on_fullscreen_key(key == VK_ESCAPE);
    else if (ctrl && !others && key == 'W')
      taken = PostMessageW(parent_, WM_CLOSE, 0, 0) != FALSE;
    if (taken) args->put_Handled(TRUE);
  }

  // The runtime zooms by itself (its keys and Ctrl+wheel, after the page
  // left them) in steps of its own: the shell's step in that direction
  // takes its place, and is kept.
  void zoom_changed() {
    double factor = 1.0;
    if (FAILED(controller_->get_ZoomFactor(&factor)) || same_zoom(factor, shown_zoom_)) return;
    const platform::ZoomChange change = same_zoom(factor, 1.0) ? platform::ZoomChange::reset
                                        : factor > shown_zoom_  ? platform::ZoomChange::in
                                                                : platform::ZoomChange::out;
    shown_zoom_ = host_.on_zoom(change);
    if (!same_zoom(factor, shown_zoom_)) controller_->put_ZoomFactor(shown_zoom_);
  }
  static bool same_zoom(double a, double b) { return std::abs(a - b) < 0.001; }

  // The address of the document the top level shows.
  std::string top_document() const {
    return take_string([&](LPWSTR* out) { return view_->get_Source(out); });
  }

  void committed() {
    bridge_->routes.committed(FrameRoutes::top);
    top_navigation_.clear();
    // What was committed, which a redirect the runtime did not report may
    // have taken elsewhere than where the navigation started.
    std::string document = top_document();
    platform::NavigationRequest request{document.empty() ? starting_ : std::move(document),
                                        platform::NavigationFrame::top};
    request.committed = true;
    if (std::exchange(starting_shell_target_, false)) shell_target_.clear();
    const platform::NavigationAnswer answer = host_.on_navigation(request);
    if (answer.verdict == platform::NavigationVerdict::allow) return;
    BOOL back = FALSE;
    view_->Stop();
    if (SUCCEEDED(view_->get_CanGoBack(&back)) && back)
      view_->GoBack();
    else if (!answer.reload.empty())
      navigate(answer.reload);
  }

  // Only the top document's latest navigation counts: one it replaced also
  // ends without success.
  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = TRUE;
    UINT64 id = 0;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success)) || success || FAILED(args->get_NavigationId(&id)) || id != starting_id_)
      return;
    args->get_WebErrorStatus(&status);
    replacement_ = host_.on_load_failed({starting_, failure_kind(status)});
    if (!replacement_.empty()) PostMessageW(messages_, replace_message, 0, 0);
  }

  static platform::LoadFailureKind failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
      case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
        return platform::LoadFailureKind::insecure;
      case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      // Too many redirects, or one the network stack could not follow: the
      // service does not serve the page for now.
      case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
        return platform::LoadFailureKind::unreachable;
      default:
        // CONNECTION_ABORTED among them: what a navigation that turns into
        // a download ends with.
        return platform::LoadFailureKind::other;
    }
  }

  // The runtime tells no frame or document for a download. Two kinds are
  // known to come from the top document: a navigation of the top that
  // turned into the download, started by the document it shows, and a
  // blob: address, which carries the origin of the document that made it.
  // Any other (an <a download> of whatever frame, a frame's navigation)
  // stands for no document, and is refused.
  std::string download_requester(const std::string& url) {
    if (url.rfind("blob:", 0) == 0) return url;
    if (std::find(top_navigation_.begin(), top_navigation_.end(), url) == top_navigation_.end()) return {};
    top_navigation_.clear();
    return top_document();
  }

  void download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    Ref<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return;
    // The runtime's own download box stays closed.
    args->put_Handled(TRUE);
    platform::DownloadRequest request;
    request.url = take_string([&](LPWSTR* out) { return operation->get_Uri(out); });
    request.requester = download_requester(request.url);
    const std::string suggested = take_string([&](LPWSTR* out) { return args->get_ResultFilePath(out); });
    request.suggested_name = suggested.substr(suggested.find_last_of("\\/") + 1);
    const std::string file = host_.on_download(request);
    if (file.empty()) {
      args->put_Cancel(TRUE);
      return;
    }
    args->put_ResultFilePath(widen(file).c_str());
    EventRegistrationToken token{};
    operation->add_StateChanged(
        handler<ICoreWebView2StateChangedEventHandler>(
            IID_ICoreWebView2StateChangedEventHandler,
            [this, alive = std::weak_ptr<bool>(alive_), file](ICoreWebView2DownloadOperation* changed, IUnknown*) {
              COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
              if (alive.expired() || FAILED(changed->get_State(&state)) ||
                  state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
                return S_OK;
              COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
              changed->get_InterruptReason(&reason);
              host_.on_download_finished(file, state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                                                   ? Status::success()
                                                   : Status(Error{"interrupted, reason " + std::to_string(int(reason))}));
              return S_OK;
            })
            .get(),
        &token);
  }

  void new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a new view: the runtime opens no window, the opener
    // gets a window that never loads.
    args->put_Handled(TRUE);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    platform::NewWindowRequest request{take_string([&](LPWSTR* out) { return args->get_Uri(out); }), "",
                                       user != FALSE};
    if (auto args3 = Ref<ICoreWebView2NewWindowRequestedEventArgs>::borrow(args)
                         .query<ICoreWebView2NewWindowRequestedEventArgs3>(IID_ICoreWebView2NewWindowRequestedEventArgs3)) {
      Ref<ICoreWebView2FrameInfo> frame;
      if (SUCCEEDED(args3->get_OriginalSourceFrameInfo(frame.put())) && frame)
        request.requester_origin =
            origin_of_source(take_string([&](LPWSTR* out) { return frame->get_Source(out); }), page_.asset_origin);
    }
    host_.on_new_window(request);
  }

  // The camera and the microphone are the shell's to grant, in its own
  // prompt and for this run only. Everything else is refused rather than
  // left to the runtime's own prompt; the page's notifications go through
  // the shell's, which checks the grants.
  void permission_requested(ICoreWebView2PermissionRequestedEventArgs* args, platform::NavigationFrame frame) {
    COREWEBVIEW2_PERMISSION_KIND kind{};
    if (FAILED(args->get_PermissionKind(&kind))) kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    Ref<ICoreWebView2Deferral> deferral;
    if ((kind != COREWEBVIEW2_PERMISSION_KIND_CAMERA && kind != COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) ||
        FAILED(args->GetDeferral(deferral.put())) || !deferral) {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      return;
    }
    const auto kept = Ref<ICoreWebView2PermissionRequestedEventArgs>::borrow(args);
    if (auto args3 = kept.query<ICoreWebView2PermissionRequestedEventArgs3>(
            IID_ICoreWebView2PermissionRequestedEventArgs3))
      args3->put_SavesInProfile(FALSE);
    platform::MediaRequest request;
    request.camera = kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA;
    request.microphone = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
    request.origin =
        origin_of_source(take_string([&](LPWSTR* out) { return args->get_Uri(out); }), page_.asset_origin);
    // The view's handler hears the top document, and also every frame
    // without a handler of its own: while one is there, nobody can tell
    // which of them asks.
    request.frame = frame == platform::NavigationFrame::top && bridge_->frames_asking_as_the_view > 0
                        ? platform::NavigationFrame::unknown
                        : frame;
    host_.on_media_request(request, [kept, deferral](bool allowed) {
      kept->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
      deferral->Complete();
    });
  }

  // Sharing the screen goes to the shell's prompt first; allowed, the
  // runtime then lets the user pick what to share.
  void screen_capture_starting(ICoreWebView2ScreenCaptureStartingEventArgs* args, platform::NavigationFrame frame) {
    Ref<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
      args->put_Cancel(TRUE);
      return;
    }
    platform::MediaRequest request;
    request.screen = true;
    request.frame = frame;
    Ref<ICoreWebView2FrameInfo> source;
    if (SUCCEEDED(args->get_OriginalSourceFrameInfo(source.put())) && source)
      request.origin =
          origin_of_source(take_string([&](LPWSTR* out) { return source->get_Source(out); }), page_.asset_origin);
    const auto kept = Ref<ICoreWebView2ScreenCaptureStartingEventArgs>::borrow(args);
    host_.on_media_request(request, [kept, deferral](bool allowed) {
      if (!allowed) kept->put_Cancel(TRUE);
      deferral->Complete();
    });
  }

  void process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // Every view of the environment is gone with it; a new one is made
        // once this event has returned.
        PostMessageW(messages_, recreate_message, 0, 0);
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        navigate(host_.on_page_lost());
        return;
      default:
        // Frames, the GPU and helpers recover by themselves.
        return;
    }
  }

  // The shell learns of the loss first, so that scripts for the window wait
  // for the new view's first commit instead of going to no view.
  void recreate() {
    close();
    start([this, url = host_.on_page_lost()](Status started) {
      if (started) {
        retry_.succeeded();
        return navigate(url);
      }
      const auto wait = retry_.failed();
      std::fprintf(stderr, "zorvo-desktop: cannot restart the web view: %s; trying again in %lld s\n",
                   started.error().text.c_str(), static_cast<long long>(wait.count() / 1000));
      SetTimer(messages_, recreate_timer, static_cast<UINT>(wait.count()), nullptr);
    });
  }

  void close() {
    for (const auto& [frame, removals] : std::exchange(subscriptions_, {}))
      for (const auto& remove : removals) remove();
    if (controller_) controller_->Close();
    bridge_.reset();
    view_ = nullptr;
    controller_ = nullptr;
    environment_ = nullptr;
  }

  static LRESULT CALLBACK message_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<WebView2>(window, message, lparam);
    if (self != nullptr && message == replace_message) {
      if (!self->replacement_.empty()) self->navigate(std::exchange(self->replacement_, {}));
      return 0;
    }
    if (self != nullptr && (message == recreate_message || (message == WM_TIMER && wparam == recreate_timer))) {
      KillTimer(window, recreate_timer);
      self->recreate();
      return 0;
    }
    return hidden_window_procedure(window, message, wparam, lparam);
  }

  WebViewHost& host_;
  HWND parent_;
  double shown_zoom_ = 1.0;
  // Set while the page is let go (leave_page).
  std::function<void()> left_;
  std::string label_;
  const platform::PageSetup& page_;
  std::wstring script_;
  HWND messages_ = nullptr;
  bool devtools_;
  bool zoom_hotkeys_;
  RECT bounds_{};
  bool visible_ = true;
  shell::RetryBackoff retry_{std::chrono::seconds(1), std::chrono::minutes(1)};
  std::function<void(Status)> ready_;
  Ref<ICoreWebView2Environment> environment_;
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> view_;
  std::shared_ptr<Bridge> bridge_;
  // The event registrations of the view (FrameRoutes::top) and its frames.
  std::map<FrameRoutes::Frame, std::vector<std::function<void()>>> subscriptions_;
  // What the shell last had the view load, until it commits: its document
  // is served the shell's assets.
  std::string shell_target_;
  // The top-level navigation under way, and whether it is shell_target_.
  std::string starting_;
  bool starting_shell_target_ = false;
  UINT64 starting_id_ = 0;
  // Where the top's navigation under way went, from its start through its
  // redirects, until a document commits: a download of one of these
  // addresses is that navigation's.
  std::vector<std::string> top_navigation_;
  // What the shell loads in place of a failed load, until it is loaded.
  std::string replacement_;
  // Download events may come after the view is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

Status prepare_web_engine(std::string_view identifier) {
  auto loaded = Loader::load_beside_program();
  Result<std::string> version = loaded ? loaded->runtime_version() : Result<std::string>(loaded.error());
  if (!version) {
    show_runtime_missing_dialog();
    return version.error();
  }
  auto folder = browsing_data_folder(identifier);
  if (!folder) return folder.error();
  loader.emplace(std::move(*loaded));
  runtime_version = version_number(widen(*version));
  user_data_folder = std::move(*folder);
  return Status::success();
}

void create_web_view(const WebViewSetup& setup, WebViewHost& host, WebViewCreated done) {
  if (!loader) return done(Error{"the WebView2 runtime is not ready"});
  auto view = std::make_shared<std::unique_ptr<WebView2>>(std::make_unique<WebView2>(setup, host));
  (*view)->start([view, done = std::move(done)](Status started) mutable {
    if (!started) return done(started.error());
    done(std::unique_ptr<WebView>(std::move(*view)));
  });
}

}  // namespace zorvo::win32
