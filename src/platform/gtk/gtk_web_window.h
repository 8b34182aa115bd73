// A top-level GTK window whose whole content is one web view.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/shell_config.h"
#include "platform/freedesktop/glib.h"
#include "platform/page_call.h"
#include "platform/window.h"

namespace zorvo::gtk {

class Backend;
class FindBar;

class WebWindow final : public platform::Window {
 public:
  // Shown at once unless the configuration says otherwise; starts loading
  // the configured address.
  WebWindow(Backend& backend, const context::WindowConfig& config, WebKitWebContext* web_context,
            WebKitUserContentManager* scripts, const std::vector<freedesktop::GObjectPtr<GdkPixbuf>>& icons);
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow() override;

  std::string_view label() const override { return label_; }
  std::string_view webview_label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status restore() override;
  Status focus() override;
  Status run_script(std::string_view script) override;
  Status load(std::string_view url) override;
  // Lets the page go as a navigation away would (pagehide, unload; a
  // beforeunload question is taken as yes), then calls `done`, once.
  void leave_page(std::function<void()> done);
  bool is_active() const override;
  // The urgency hint, which X11 window managers and docks show; GTK 3 has
  // none on Wayland.
  void request_attention(bool asking) override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, WebWindow* self);
  static void on_destroy(GtkWidget*, WebWindow* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebWindow* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   WebWindow* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, WebWindow* self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, WebWindow* self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebWindow* self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, WebWindow* self);
  static gboolean on_window_state(GtkWidget*, GdkEvent*, WebWindow* self);
  static void on_active_changed(GtkWindow*, GParamSpec*, WebWindow* self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, WebWindow* self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  WebWindow* self);
  static void on_open_link(GSimpleAction*, GVariant* address, WebWindow* self);
  static void on_title(WebKitWebView*, GParamSpec*, WebWindow* self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WebWindow* self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, WebWindow* self);
  static gboolean on_scroll(WebKitWebView*, GdkEventScroll* event, WebWindow* self);
  void zoom(platform::ZoomChange change);
  // Tells the shell where the window is, once GTK has taken in the change.
  void queue_geometry_report();
  void report_geometry();
  // Completes a request the engine reports only with its response or its
  // commit from the navigation action that asked for its target.
  void add_what_the_action_said(platform::NavigationRequest& request) const;
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, WebWindow* self);
  void report_new_window(WebKitNavigationAction* action);
  // Whether the top document announced `target`; spends that announcement
  // and any older one.
  bool take_announced(std::string_view target);

  Backend& backend_;
  std::string label_;
  GtkWindow* window_;  // null once GTK has destroyed it
  WebKitWebView* view_;
  // The engine tells whether a navigation is the top-level document's only
  // with its response, and whether a user asked for it only before: the
  // last few navigations asked for, to tell the response what was asked.
  struct Asked {
    std::string target;
    bool user_gesture;
    bool redirect;
    bool top;
  };
  std::deque<Asked> asked_;
  // Addresses the top document's clicks and submissions are about to load,
  // as its web-process half reported them, oldest first.
  std::deque<std::string> announced_;
  // Where the window was when it was hidden: the window manager places a
  // window that is shown again as if it were new.
  std::optional<std::pair<int, int>> hidden_at_;
  guint geometry_report_ = 0;  // an idle source
  // Asked out of the minimized state; the desktop says so a moment later.
  bool restoring_ = false;
  // The context menu's "Open Link", which the menu's items hold.
  freedesktop::GObjectPtr<GAction> open_link_;
  std::unique_ptr<FindBar> find_bar_;  // made at the first Ctrl+F
  // Set while the page is let go at the program's end (leave_page).
  std::function<void()> left_;
  // A failed load is being replaced by what the shell chose: the engine's
  // error document that commits meanwhile is no page of the window's.
  bool replacing_failed_load_ = false;
};

}  // namespace zorvo::gtk
