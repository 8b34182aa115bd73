#include "platform/gtk/gtk_web_window.h"

#include <gdk/gdkwayland.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/gtk/context_menu.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/freedesktop/glib.h"
#include "platform/gtk/page_bridge.h"
#include "platform/gtk/x11_user_time.h"
#include "zorvo/build_settings.h"

namespace zorvo::gtk {
namespace {

freedesktop::GObjectPtr<WebKitSettings> make_settings(const context::WindowConfig& config) {
  freedesktop::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Software rendering only: saves memory and behaves the same on every
  // machine, GPU or not.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A page left behind (for the sign-in callback page, say) is not kept
  // alive in memory for going back: the window has no back button.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  webkit_settings_set_enable_javascript(settings.get(), !config.javascriptDisabled);
  if (config.userAgent) webkit_settings_set_user_agent(settings.get(), std::string(*config.userAgent).c_str());
  if (config.devtools) webkit_settings_set_enable_developer_extras(settings.get(), *config.devtools);
  // Calls from the web app: the camera, the microphone and the screen are
  // the user's to grant (on_permission_request).
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
  // A testing build runs where there is no camera or microphone.
  if (!build::test_trusted_cert_pem.empty()) webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
  return settings;
}

// Sizes are the content's, as GTK's default size and window size are: with
// the title bar GTK draws itself (Wayland) the window is taller. The
// minimum goes on the content, because geometry hints bound the whole
// surface there, and a window at its minimum would have less content than
// the minimum, a size the next start refuses.
void apply_geometry(GtkWindow* window, GtkWidget* content, const context::WindowConfig& config) {
  gtk_window_set_default_size(window, int(config.width), int(config.height));
  if (config.minWidth || config.minHeight)
    gtk_widget_set_size_request(content, config.minWidth ? int(*config.minWidth) : -1,
                                config.minHeight ? int(*config.minHeight) : -1);
  GdkGeometry limits{};
  int hints = 0;
  if (config.maxWidth || config.maxHeight) {
    limits.max_width = int(config.maxWidth.value_or(G_MAXSHORT));
    limits.max_height = int(config.maxHeight.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(hints));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.x && config.y) gtk_window_move(window, int(*config.x), int(*config.y));
}

void apply_presence(GtkWindow* window, const context::WindowConfig& config) {
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(window, config.skipTaskbar);
  gtk_window_set_focus_on_map(window, config.focus);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
}

// The X server time at the end of an X11 startup id ("..._TIME<n>"), or the
// current time.
guint32 time_of(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return GDK_CURRENT_TIME;
  const std::string digits(token.substr(at + 5));
  char* end = nullptr;
  const unsigned long time = std::strtoul(digits.c_str(), &end, 10);
  return end != digits.c_str() && *end == '\0' && time <= G_MAXUINT32 ? guint32(time) : GDK_CURRENT_TIME;
}

// What the engine's error says, as the shell knows failures. WebKit reports
// libsoup's and GIO's own errors for the network (its WEBKIT_NETWORK_ERROR
// codes hardly ever come), a TLS failure in GIO's TLS domain.
platform::LoadFailureKind classify_load_error(const GError* error) {
  using Kind = platform::LoadFailureKind;
  if (error == nullptr) return Kind::other;
  if (error->domain == G_TLS_ERROR) return Kind::insecure;
  if (error->domain == G_RESOLVER_ERROR) return Kind::unreachable;
  // WebKit ends a chain of redirects at its limit with an error of its own,
  // of no domain and code 0, known only by its text.
  if (*g_quark_to_string(error->domain) == '\0' && error->code == 0 && error->message != nullptr &&
      g_str_has_prefix(error->message, "Load cannot follow more than "))
    return Kind::too_many_redirects;
  if (error->domain == WEBKIT_NETWORK_ERROR)
    return error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED ? Kind::unreachable
                                                                                                      : Kind::other;
  if (error->domain != G_IO_ERROR) return Kind::other;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_CONNECTION_CLOSED:  // also a reset
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
      return Kind::unreachable;
    default:
      return Kind::other;
  }
}

}  // namespace

WebWindow::WebWindow(Backend& backend, const context::WindowConfig& config, WebKitWebContext* web_context,
                     WebKitUserContentManager* scripts,
                     const std::vector<freedesktop::GObjectPtr<GdkPixbuf>>& icons)
    : backend_(backend), label_(config.label), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  auto settings = make_settings(config);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       scripts, "settings", settings.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  apply_geometry(window_, GTK_WIDGET(view_), config);
  apply_presence(window_, config);
  GList* list = nullptr;
  for (const auto& icon : icons) list = g_list_append(list, icon.get());
  gtk_window_set_icon_list(window_, list);
  g_list_free(list);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  // After GTK's own handling, which hands the key to the page first: what
  // reaches this the page did not take.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
  webkit_web_view_set_zoom_level(view_, backend_.sink().on_zoom(*this, platform::ZoomChange::keep));
  open_link_.reset(G_ACTION(g_simple_action_new("open-link", G_VARIANT_TYPE_STRING)));
  g_signal_connect(open_link_.get(), "activate", G_CALLBACK(on_open_link), this);

  (void)load(config.url.href());
  gtk_widget_show(GTK_WIDGET(view_));
  // Typing goes to the page from the start, as in a browser.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
}

WebWindow::~WebWindow() {
  if (geometry_report_ != 0) g_source_remove(geometry_report_);
  g_signal_handlers_disconnect_by_data(open_link_.get(), this);
  if (window_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  // Ended first, so the page cannot start a load after the browsing-data
  // session behind it is gone.
  webkit_web_view_terminate_web_process(view_);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

Status WebWindow::show() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  // Wayland: the token goes with the surface as it maps; a visible window
  // keeps it for focus().
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)) && GDK_IS_WAYLAND_DISPLAY(display)) {
    const std::string token = backend_.take_activation_token();
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  }
  if (hidden_at_ && !gtk_widget_get_visible(GTK_WIDGET(window_)) && backend_.places_windows())
    gtk_window_move(window_, hidden_at_->first, hidden_at_->second);
  hidden_at_.reset();
  gtk_widget_show(GTK_WIDGET(window_));
  return Status::success();
}

Status WebWindow::hide() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  if (gtk_widget_get_visible(GTK_WIDGET(window_))) {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    hidden_at_.emplace(x, y);
  }
  gtk_widget_hide(GTK_WIDGET(window_));
  return Status::success();
}

Status WebWindow::restore() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (surface == nullptr || !(gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) return Status::success();
  gtk_window_deiconify(window_);
  restoring_ = true;
  return Status::success();
}

Status WebWindow::focus() {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return Status::success();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  const bool restored = std::exchange(restoring_, false);
  if (surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) && !restored)
    return Status::success();
  const std::string token = backend_.take_activation_token();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // Without a token GTK asks the compositor for one of its own.
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return Status::success();
  }
  // X11: the window carries the startup id, and the user time in its
  // "_TIME<n>" suffix, by which the window manager judges the request;
  // without either, the time is now.
  if (!token.empty()) gtk_window_set_startup_id(window_, token.c_str());
  guint32 time = time_of(token);
  if (time == GDK_CURRENT_TIME) time = stamp_user_time_now(surface);
  gtk_window_present_with_time(window_, time);
  return Status::success();
}

Status WebWindow::run_script(std::string_view script) {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return Status::success();
}

Status WebWindow::load(std::string_view url) {
  if (window_ == nullptr) return Error{std::string(platform::window_gone_text)};
  replacing_failed_load_ = false;
  webkit_web_view_load_uri(view_, std::string(url).c_str());
  return Status::success();
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, WebWindow* self) {
  platform::WindowEvent event{platform::WindowEvent::Kind::close_requested};
  self->backend_.sink().on_window_event(*self, event);
  return event.close_vetoed;
}

void WebWindow::on_destroy(GtkWidget*, WebWindow* self) {
  g_signal_handlers_disconnect_by_data(self->view_, self);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->backend_.sink().on_window_destroyed(*self);
  self->backend_.forget(*self);
}

void WebWindow::leave_page(std::function<void()> done) {
  if (view_ == nullptr || left_) return done();
  left_ = std::move(done);
  webkit_web_view_load_uri(view_, "about:blank");
}

gboolean WebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WebWindow* self) {
  if (!self->left_ || webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;
  webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebWindow* self) {
  if (self->left_) {
    if (event == WEBKIT_LOAD_FINISHED) std::exchange(self->left_, [] {})();
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED || self->replacing_failed_load_) return;
  // A committed page has made the engine start its network process.
  self->backend_.watch_network_process();
  // The last word on the top-level document, also for what commits without
  // a response of its own (about:blank): one refused is taken back at once.
  const char* uri = webkit_web_view_get_uri(self->view_);
  platform::NavigationRequest request{uri ? uri : "", platform::NavigationFrame::top};
  request.committed = true;
  self->add_what_the_action_said(request);
  const platform::NavigationAnswer answer = self->backend_.sink().on_navigation(*self, request);
  if (answer.verdict == platform::NavigationVerdict::allow) return;
  if (webkit_web_view_can_go_back(self->view_))
    webkit_web_view_go_back(self->view_);
  else if (!answer.reload.empty())
    (void)self->load(answer.reload);
}

void WebWindow::add_what_the_action_said(platform::NavigationRequest& request) const {
  const auto asked = std::find_if(asked_.rbegin(), asked_.rend(),
                                  [&](const Asked& a) { return a.target == request.target; });
  if (asked == asked_.rend()) return;
  request.user_gesture = asked->user_gesture;
  request.redirect = asked->redirect;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     WebWindow* self) {
  // The blank page the program's end leaves on.
  if (self->left_) return FALSE;
  platform::NavigationRequest request;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    request.target = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    request.frame = platform::NavigationFrame::top;
    self->add_what_the_action_said(request);
  } else {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      self->report_new_window(action);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Any frame's, as far as the engine says: the top document's only when
    // its click or submission named the address, or a redirect carries one
    // of those on.
    request.target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    request.redirect = webkit_navigation_action_is_redirect(action);
    const bool redirect_of_asked = request.redirect && !self->asked_.empty();
    request.user_gesture = webkit_navigation_action_is_user_gesture(action) ||
                           (redirect_of_asked && self->asked_.back().user_gesture);
    if ((webkit_navigation_action_is_user_gesture(action) && self->take_announced(request.target)) ||
        (redirect_of_asked && self->asked_.back().top))
      request.frame = platform::NavigationFrame::top;
    self->asked_.push_back({request.target, request.user_gesture, request.redirect,
                            request.frame == platform::NavigationFrame::top});
    if (self->asked_.size() > 16) self->asked_.pop_front();
  }
  if (self->backend_.sink().on_navigation(*self, request) == platform::NavigationVerdict::allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The fragment never reaches the engine's request.
bool WebWindow::take_announced(std::string_view target) {
  const auto bare = [](std::string_view address) { return address.substr(0, address.find('#')); };
  const auto found = std::find_if(announced_.begin(), announced_.end(),
                                  [&](const std::string& a) { return bare(a) == bare(target); });
  if (found == announced_.end()) return false;
  announced_.erase(announced_.begin(), found + 1);
  return true;
}

void WebWindow::on_title(WebKitWebView*, GParamSpec*, WebWindow* self) {
  const char* title = webkit_web_view_get_title(self->view_);
  gtk_window_set_title(self->window_, self->backend_.sink().on_title(*self, title != nullptr ? title : "").c_str());
}

void WebWindow::zoom(platform::ZoomChange change) {
  webkit_web_view_set_zoom_level(view_, backend_.sink().on_zoom(*this, change));
}

// The keys of the browsers of this desktop. Ctrl+W closes the window as its
// close button does; Ctrl+Q is left to the page, as the app's own quit is
// "Quit Zorvo" in the tray.
gboolean WebWindow::on_key(GtkWidget*, GdkEventKey* event, WebWindow* self) {
  if (self->view_ == nullptr) return FALSE;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
  const bool plain = modifiers == 0;
  const guint key = gdk_keyval_to_lower(event->keyval);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(self->window_));
  const bool fullscreen = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (ctrl && (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add))
    self->zoom(platform::ZoomChange::in);
  else if (ctrl && (key == GDK_KEY_minus || key == GDK_KEY_underscore || key == GDK_KEY_KP_Subtract))
    self->zoom(platform::ZoomChange::out);
  else if (ctrl && (key == GDK_KEY_0 || key == GDK_KEY_KP_0 || key == GDK_KEY_KP_Insert))
    self->zoom(platform::ZoomChange::reset);
  else if ((plain && key == GDK_KEY_F5) || (ctrl && key == GDK_KEY_r))
    webkit_web_view_reload(self->view_);
  else if (ctrl && key == GDK_KEY_f) {
    if (!self->find_bar_) self->find_bar_ = std::make_unique<FindBar>(self->window_, self->view_);
    self->find_bar_->open();
  } else if (ctrl && key == GDK_KEY_p) {
    g_autoptr(WebKitPrintOperation) print = webkit_print_operation_new(self->view_);
    webkit_print_operation_run_dialog(print, self->window_);
  } else if (plain && key == GDK_KEY_F11) {
    if (fullscreen)
      gtk_window_unfullscreen(self->window_);
    else
      gtk_window_fullscreen(self->window_);
  } else if (plain && key == GDK_KEY_Escape && fullscreen)
    gtk_window_unfullscreen(self->window_);
  else if (ctrl && key == GDK_KEY_w)
    gtk_window_close(self->window_);
  else
    return FALSE;
  return TRUE;
}

gboolean WebWindow::on_scroll(WebKitWebView*, GdkEventScroll* event, WebWindow* self) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  double dx = 0, dy = 0;
  if (event->direction == GDK_SCROLL_UP || (event->direction == GDK_SCROLL_SMOOTH &&
                                            gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy) && dy < 0))
    self->zoom(platform::ZoomChange::in);
  else if (event->direction == GDK_SCROLL_DOWN || (event->direction == GDK_SCROLL_SMOOTH && dy > 0))
    self->zoom(platform::ZoomChange::out);
  return TRUE;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    WebWindow* self) {
  return !trim_context_menu(menu, hit, self->open_link_.get());
}

// What the user asked for, judged as a click on the link in the top
// document: a page of the web app opens here, anything else goes to the
// browser without the view ever loading it.
void WebWindow::on_open_link(GSimpleAction*, GVariant* address, WebWindow* self) {
  if (self->window_ == nullptr) return;
  const std::string target = g_variant_get_string(address, nullptr);
  platform::NavigationRequest request{target, platform::NavigationFrame::top, true};
  if (self->backend_.sink().on_navigation(*self, request) == platform::NavigationVerdict::allow) (void)self->load(target);
}

// window.open() asks for the new view directly, without a policy decision.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, WebWindow* self) {
  self->report_new_window(action);
  return nullptr;
}

// The engine does not tell which document asked for the new window: the
// shell's page scripts take the requests a page makes in the open, and what
// reaches this point names no document.
void WebWindow::report_new_window(WebKitNavigationAction* action) {
  platform::NewWindowRequest request;
  request.target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  backend_.sink().on_new_window(*this, request);
}

// Nothing brings a page back by itself: the window would stay blank. The
// shell chooses what to load; the program's own termination at teardown
// never gets here, its handlers are gone by then.
void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebWindow* self) {
  (void)self->load(self->backend_.sink().on_page_lost(*self));
}

// The engine's own error page would stand in the window with no way back:
// the shell says what to show instead, from the next round of the loop, as
// a new load must not start inside the failed one's signal.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, WebWindow* self) {
  std::string replacement =
      self->backend_.sink().on_load_failed(*self, {uri != nullptr ? uri : "", classify_load_error(error)});
  if (replacement.empty()) return FALSE;
  self->replacing_failed_load_ = true;
  self->backend_.post_to_main([&backend = self->backend_, label = self->label_, replacement = std::move(replacement)] {
    if (auto* window = backend.window_labelled(label)) (void)window->load(replacement);
  });
  return TRUE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, WebWindow* self) {
  self->queue_geometry_report();
  return FALSE;
}

bool WebWindow::is_active() const { return window_ != nullptr && gtk_window_is_active(window_); }

// GNOME Shell has no taskbar to mark: it answers an urgent window with a
// notice of its own ("“Zorvo” is ready"), a second banner for every message
// whose own notification already waits in its message list.
static bool desktop_is_gnome() {
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  if (desktops == nullptr) return false;
  g_auto(GStrv) names = g_strsplit(desktops, ":", -1);
  return g_strv_contains(names, "GNOME");
}

void WebWindow::request_attention(bool asking) {
  if (window_ == nullptr || (asking && desktop_is_gnome())) return;
  gtk_window_set_urgency_hint(window_, asking);
}

void WebWindow::on_active_changed(GtkWindow*, GParamSpec*, WebWindow* self) {
  if (self->backend_.serving() && self->is_active()) self->backend_.sink().on_window_activated(*self);
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEvent*, WebWindow* self) {
  self->queue_geometry_report();
  return FALSE;
}

// GTK's own handlers, which run after these and may stop the signal, are
// what take in the new size and state.
void WebWindow::queue_geometry_report() {
  if (geometry_report_ != 0) return;
  geometry_report_ = g_idle_add(
      [](gpointer data) {
        auto* self = static_cast<WebWindow*>(data);
        self->geometry_report_ = 0;
        self->report_geometry();
        return gboolean(G_SOURCE_REMOVE);
      },
      this);
}

void WebWindow::report_geometry() {
  if (window_ == nullptr) return;
  platform::WindowGeometry geometry;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &width, &height);
  geometry.bounds = {double(x), double(y), double(width), double(height)};
  geometry.has_position = backend_.places_windows();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  const GdkWindowState state = surface ? gdk_window_get_state(surface) : GDK_WINDOW_STATE_WITHDRAWN;
  geometry.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  geometry.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  geometry.visible = gtk_widget_get_visible(GTK_WIDGET(window_)) && (state & GDK_WINDOW_STATE_WITHDRAWN) == 0;
  if (surface != nullptr)
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface))
      if (const char* model = gdk_monitor_get_model(monitor)) geometry.monitor = model;
  backend_.sink().on_window_geometry(*this, geometry);
}

// The engine names no frame or origin with a request, so it counts as the
// top-level document's: the web extension keeps every other frame from
// asking at all (a frame the page delegated the device to with
// allow="camera" included).
gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, WebWindow* self) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  platform::MediaRequest asked;
  asked.screen = webkit_user_media_permission_is_for_display_device(media);
  asked.camera = !asked.screen && webkit_user_media_permission_is_for_video_device(media);
  asked.microphone = webkit_user_media_permission_is_for_audio_device(media);
  const char* uri = webkit_web_view_get_uri(self->view_);
  asked.origin = uri ? uri : "";
  asked.frame = platform::NavigationFrame::top;
  // Unanswered until the last reference goes, which denies.
  std::shared_ptr<WebKitPermissionRequest> kept(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), g_object_unref);
  self->backend_.sink().on_media_request(*self, asked, [kept](bool allowed) {
    if (allowed)
      webkit_permission_request_allow(kept.get());
    else
      webkit_permission_request_deny(kept.get());
  });
  return TRUE;
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, WebWindow* self) {
  if (auto address = top_navigation_from_message(message)) {
    self->announced_.push_back(std::move(*address));
    if (self->announced_.size() > 4) self->announced_.pop_front();
    return TRUE;
  }
  auto call = page_call_from_message(message, self->label_);
  if (!call) return FALSE;
  self->backend_.sink().on_page_call(std::move(*call));
  return TRUE;
}

}  // namespace zorvo::gtk
