// The recording stand-in web view of testing builds: it runs no page, but
// records what it is asked to do and lets a test make page calls through the
// real program code (see stand_in_channel.h).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/utf16.h"
#include "win32/stand_in/stand_in_channel.h"
#include "platform/win32/web_view/web_view.h"
#include "platform/win32/loop/wide.h"
#include "platform/win32/loop/window_class.h"

namespace zorvo::win32 {
namespace {

using nlohmann::json;

constexpr UINT commit_message = WM_APP + 1;

// Writes one JSON object per line to the file named by ZORVO_STAND_IN_LOG. When the variable is
// unset or empty, no file is opened and every write does nothing.
class Log {
 public:
  Log() {
    // The file is opened in append, binary mode, so each view and each launch adds to the same
    // file and no newline is translated.
    if (const wchar_t* path = _wgetenv(L"ZORVO_STAND_IN_LOG"); path != nullptr && *path != L'\0')
      file_ = _wfopen(path, L"ab");
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void write(const json& entry) {
    if (file_ == nullptr) return;
    // The dump is compact, one line per entry. Invalid UTF-8 inside a string is replaced rather
    // than thrown, so an entry carrying odd bytes still gives a line.
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    // Each line is flushed at once, so a test reading the file sees every event as soon as it is
    // written.
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

// The size of one of a window's icons, read in its own process (Wine
// answers WM_GETICON from other processes with nothing).
json icon_size(HWND window, WPARAM kind) {
  ICONINFO info{};
  const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
  // JSON null stands for a window with no icon of this kind, or an icon whose information cannot
  // be read.
  if (icon == nullptr || !GetIconInfo(icon, &info)) return nullptr;
  BITMAP bitmap{};
  // An icon without a colour bitmap is measured by its mask instead.
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo hands back bitmaps that belong to the caller, so both are deleted here.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return json::array({bitmap.bmWidth, bitmap.bmHeight});
}

// The view owns one child window. open() must succeed before navigate, set_bounds or focus,
// because they all use window_. host_ is held by reference and must outlive the view.
class StandInWebView final : public WebView {
 public:
  StandInWebView(WebViewHost& host, std::string label) : host_(host), label_(std::move(label)) {}
  StandInWebView(const StandInWebView&) = delete;
  StandInWebView& operator=(const StandInWebView&) = delete;
  ~StandInWebView() override {
    if (window_ != nullptr) destroy_window(window_);
  }

  void leave_page(std::function<void()> done) override { done(); }

  Status open(const WebViewSetup& setup) {
    if (Status registered = register_window_class({stand_in_window_class, window_proc, 0, nullptr,
                                                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)});
        !registered)
      return registered;
    // Passing this as the creation parameter lets window_owner recover the view from the creation
    // messages onward. The window has zero size until set_bounds.
    window_ = CreateWindowExW(0, stand_in_window_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, setup.parent,
                              nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return window_creation_error("cannot create the stand-in web view");
    json scripts = json::array();
    for (std::string_view script : setup.page->init_scripts) scripts.push_back(script);
    log_->write({{"event", "created"},
                 {"window", label_},
                 {"bridge_script", setup.page->bridge_script},
                 {"init_scripts", scripts}});
    return Status::success();
  }

  void navigate(std::string_view url) override { start_navigation(std::string(url), false); }
  void run_script(std::string_view script) override { log_->write({{"event", "script"}, {"script", script}}); }
  void set_bounds(const RECT& bounds) override {
    MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
  }
  void parent_moved() override {}
  void set_visible(bool visible) override {
    // Only changes are logged. visible_ starts true, so a first set_visible(true) writes nothing.
    if (visible == visible_) return;
    visible_ = visible;
    log_->write({{"event", "visible"}, {"visible", visible}});
  }
  void focus() override {
    SetFocus(window_);
    log_->write({{"event", "focus"}});
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<StandInWebView>(window, message, lparam);
    // Messages that arrive before the owner is known fall through to DefWindowProcW.
    if (self != nullptr && message == commit_message) {
      self->commit();
      return 0;
    }
    if (self != nullptr && message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data != nullptr && data->dwData == stand_in_call_tag && data->lpData != nullptr) {
        // value() throws when a field has the wrong type, for example "url":3, and the catch below
        // swallows it.
        try {
          self->deliver(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
        } catch (const json::exception&) {
          // A field of the wrong type: a test's mistake, not the program's.
        }
      }
      // WM_COPYDATA is answered TRUE whether or not the tag matched or the body could be parsed.
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // The host is asked before anything is queued. A refused URL is logged with committed false and
  // never queued. Each allowed URL joins pending_ and posts one commit message, so two navigations
  // in a row commit in the order they started.
  void start_navigation(std::string url, bool user_gesture) {
    const platform::NavigationRequest request{url, platform::NavigationFrame::top, user_gesture};
    if (host_.on_navigation(request) == platform::NavigationVerdict::refuse) {
      log_->write({{"event", "refused"}, {"url", url}, {"committed", false}});
      return;
    }
    log_->write({{"event", "navigate"}, {"url", url}});
    pending_.push_back(std::move(url));
    // Engines commit a navigation later, from their own events.
    PostMessageW(window_, commit_message, 0, 0);
  }

  void commit() {
    // An empty queue means a commit message with nothing waiting, and it is ignored.
    if (pending_.empty()) return;
    const std::string url = std::move(pending_.front());
    pending_.erase(pending_.begin());
    // Shown first, as an engine shows a document before it tells of it.
    log_->write({{"event", "commit"}, {"url", url}});
    platform::NavigationRequest request{url, platform::NavigationFrame::top};
    request.committed = true;
    // The host is asked a second time, now with committed true. On a refusal, a non-empty reload
    // URL starts a fresh navigation, which passes through the host's first check again.
    const platform::NavigationAnswer answer = host_.on_navigation(request);
    if (answer.verdict == platform::NavigationVerdict::allow) return;
    log_->write({{"event", "refused"}, {"url", url}, {"committed", true}});
    // It keeps no history to go back in.
    if (!answer.reload.empty()) start_navigation(answer.reload, false);
  }

  void deliver(std::string_view text) {
    // Parsing does not throw, so malformed text gives a non-object and is dropped. A missing kind
    // counts as "call", and any unknown kind does nothing.
    const json request = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) return;
    const std::string kind = request.value("kind", "call");
    if (kind == "navigate") {
      start_navigation(request.value("url", ""), request.value("user_gesture", false));
    } else if (kind == "load_failed") {
      // As an engine reports a top-level load that ended without a document.
      const std::string failure = request.value("failure", "other");
      // Any other failure text, such as "timeout", maps to other.
      const auto reported = failure == "unreachable" ? platform::LoadFailureKind::unreachable
                            : failure == "insecure"  ? platform::LoadFailureKind::insecure
                                                     : platform::LoadFailureKind::other;
      const std::string replacement = host_.on_load_failed({request.value("url", ""), reported});
      // The replacement goes through navigate, so the host judges it like any other navigation.
      if (!replacement.empty()) navigate(replacement);
    } else if (kind == "new_window") {
      host_.on_new_window(
          {request.value("url", ""), request.value("origin", ""), request.value("user_gesture", false)});
    } else if (kind == "icons") {
      HWND top = GetAncestor(window_, GA_ROOT);
      // The top-level window's current rectangle is passed as the suggested one, so the DPI change
      // does not move the window. The DPI and icon sizes are read afterwards.
      if (const int dpi = request.value("dpi_changed", 0); dpi > 0) {
        RECT rect{};
        GetWindowRect(top, &rect);
        SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&rect));
      }
      log_->write({{"event", "icons"},
                   {"dpi", GetDpiForWindow(top)},
                   {"big", icon_size(top, ICON_BIG)},
                   {"small", icon_size(top, ICON_SMALL)}});
    } else if (kind == "call") {
      // The id is kept as whatever JSON the test sent, null when it is missing, and is echoed
      // unchanged in the reply line.
      const json id = request.value("id", json());
      platform::PageCall call;
      call.command = command_name(request.value("command", json("")));
      call.args = request.value("args", json::object()).dump();
      call.window_label = label_;
      call.webview_label = label_;
      call.origin = request.value("origin", "");
      call.current = request.value("current", true);
      call.document = request.value("document", "top");
      // The lambda holds its own shared_ptr to the log, so a reply that arrives after the view is
      // destroyed is still written.
      call.respond = [log = log_, id](platform::Reply reply) {
        log->write({{"event", "reply"}, {"id", id}, {"ok", reply.ok}, {"body", reply.body}});
      };
      host_.on_page_call(std::move(call));
    }
  }

  // A name as text, or as the code units a page's string holds, as the
  // WebView2 transport carries it (lone surrogates included).
  static std::string command_name(const json& command) {
    // A string is returned as it is. For an array, get throws on a non-number element, and
    // window_proc catches that.
    if (!command.is_array()) return command.get<std::string>();
    std::u16string units;
    for (const json& unit : command) units.push_back(static_cast<char16_t>(unit.get<std::uint16_t>()));
    return base::utf8_of_units(units);
  }

  WebViewHost& host_;
  std::string label_;
  HWND window_ = nullptr;
  // Replies may come after the view is gone.
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::vector<std::string> pending_;  // allowed navigations, until they commit
  // As an engine's view starts.
  bool visible_ = true;
};

}  // namespace

// There is no engine to prepare: the argument is ignored and the result is always success.
Status prepare_web_engine(std::string_view) { return Status::success(); }

void create_web_view(const WebViewSetup& setup, WebViewHost& host, WebViewCreated done) {
  // Everything runs synchronously: done receives either the error or the view before this function
  // returns, and ownership of the view passes to done.
  auto view = std::make_unique<StandInWebView>(host, setup.window_label);
  if (Status opened = view->open(setup); !opened) return done(opened.error());
  done(std::unique_ptr<WebView>(std::move(view)));
}

}  // namespace zorvo::win32
