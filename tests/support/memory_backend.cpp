/*
 * An in-memory platform backend and its window type for tests. Most requests append a line to
 * `log` and then look up `failures` by operation name, returning that text as an error if it is
 * there; otherwise they update the state a test reads back. Windows live in `windows`, keyed by
 * label, and are made through create_window, which may instead queue the work in
 * `pending_windows`. The test-side helpers (call, send, navigate, commit, destroy, activate,
 * report_geometry, new_window) forward engine events to the sink stored by start, so start must
 * run before them. Posted, delayed and deferred-notification tasks wait in queues until the test
 * drains them.
 */
#include "memory_backend.h"

namespace zorvo::testing {

// Failures are keyed by operation name only, so failures["show"] makes every window's show fail.
// The entry is never consumed: it stays in force until the test erases it.
Status MemoryBackend::maybe_fail(const std::string& operation) {
  auto it = failures.find(operation);
  if (it == failures.end()) return Status::success();
  return Error{it->second};
}

Status MemoryWindow::show() {
  backend_.record("show " + label_);
  // The failure is checked after recording, so a refused show still appears in the log but leaves
  // `visible` unchanged.
  if (Status s = backend_.maybe_fail("show"); !s) return s;
  visible = true;
  return Status::success();
}
Status MemoryWindow::hide() {
  backend_.record("hide " + label_);
  if (Status s = backend_.maybe_fail("hide"); !s) return s;
  visible = false;
  return Status::success();
}
Status MemoryWindow::restore() {
  backend_.record("restore " + label_);
  if (Status s = backend_.maybe_fail("restore"); !s) return s;
  minimized = false;
  return Status::success();
}
Status MemoryWindow::focus() {
  backend_.record("focus " + label_);
  return backend_.maybe_fail("focus");
}
// The log line carries the whole script after the label, but the failure key is just "eval".
Status MemoryWindow::run_script(std::string_view script) {
  backend_.record("eval " + label_ + " " + std::string(script));
  return backend_.maybe_fail("eval");
}

Status MemoryWindow::load(std::string_view url) {
  backend_.record("load " + label_ + " " + std::string(url));
  return backend_.maybe_fail("load");
}

void MemoryWindow::request_attention(bool asking) {
  backend_.record("attention " + label_ + (asking ? " on" : " off"));
}

// at() throws for an unknown label. Other windows keep whatever `active` flag they had.
void MemoryBackend::activate(const std::string& window) {
  MemoryWindow& found = *windows.at(window);
  found.active = true;
  sink->on_window_activated(found);
}

void MemoryBackend::show_badge(const platform::Badge& shown) {
  using Kind = platform::Badge::Kind;
  badge = shown;
  // For example, text "3" with description "three unread" logs "badge 3 three unread". An empty
  // description adds nothing, not even the space.
  const std::string what = shown.kind == Kind::none ? "none" : shown.kind == Kind::mark ? "mark" : shown.text;
  record("badge " + what + (shown.description.empty() ? "" : " " + shown.description));
}

bool MemoryBackend::run_posted() {
  bool ran = false;
  // This stops as soon as an exit is requested, leaving the remaining tasks queued. Tasks posted
  // by a running task join the same deque and run in this call.
  while (!posted_.empty() && !exit_code) {
    auto task = std::move(posted_.front());
    posted_.pop_front();
    task();
    ran = true;
  }
  return ran;
}

// If the sink has not replied by the time on_page_call returns, the result is a rejection carrying
// "<no reply>".
platform::Reply MemoryBackend::call(std::string command, std::string origin, std::string args, std::string window) {
  return send(std::move(command), std::move(origin), std::move(args), std::move(window))
      ->value_or(platform::Reply::reject("<no reply>"));
}

MemoryBackend::Answer MemoryBackend::send(std::string command, std::string origin, std::string args,
                                          std::string window) {
  // Shared ownership lets the reply callback outlive this call, so a late reply still lands in the
  // optional the test holds.
  auto reply = std::make_shared<std::optional<platform::Reply>>();
  // `window` fills two fields, so it is copied rather than moved.
  sink->on_page_call({std::move(command), std::move(args), window, window, std::move(origin),
                      [reply](platform::Reply r) { *reply = std::move(r); }, document});
  return reply;
}

platform::NavigationAnswer MemoryBackend::navigate(const platform::NavigationRequest& request,
                                                   const std::string& window) {
  return sink->on_navigation(*windows.at(window), request);
}

platform::NavigationAnswer MemoryBackend::commit(const std::string& url, const std::string& window) {
  platform::NavigationRequest request{url, platform::NavigationFrame::top};
  request.committed = true;
  return navigate(request, window);
}

void MemoryBackend::destroy(const std::string& window) {
  // Moving the window out before erasing it keeps it alive for the sink's callback, which gets a
  // reference to it. It is freed when `gone` goes out of scope.
  auto gone = std::move(windows.at(window));
  windows.erase(window);
  sink->on_window_destroyed(*gone);
}

void MemoryBackend::new_window(const platform::NewWindowRequest& request, const std::string& window) {
  sink->on_new_window(*windows.at(window), request);
}

Result<platform::HandOff> MemoryBackend::claim_single_instance(std::string_view identifier,
                                                               const platform::Launch&, platform::EventSink&) {
  record("claim_single_instance " + std::string(identifier));
  if (Status s = maybe_fail("claim_single_instance"); !s) return s.error();
  return hand_off;
}

Status MemoryBackend::start(const context::AppContext&, const platform::PageSetup& setup, platform::EventSink& s) {
  record("start");
  // The page setup and sink are stored before the failure check, so even a failed start leaves
  // `sink` set.
  page = setup;
  sink = &s;
  return maybe_fail("start");
}

void MemoryBackend::add_init_script(std::string script) {
  // emplace_back returns a reference to the new element, which is copied into init_scripts.
  // `added_scripts` thus holds only the scripts added after start.
  page.init_scripts.push_back(added_scripts.emplace_back(std::move(script)));
}

void MemoryBackend::create_window(const context::WindowConfig& config, WindowCreated done) {
  record("create_window " + std::string(config.label) + " " + std::string(config.url.href()));
  // The config is stored at request time, even if creation later fails or is still deferred.
  window_configs.insert_or_assign(std::string(config.label), config);
  // The failure is checked when `finish` runs, not when the window is requested, so a deferred
  // creation sees the `failures` in force at that moment.
  auto finish = [this, label = std::string(config.label), start = std::string(config.url.href()),
                 done = std::move(done)] {
    if (Status s = maybe_fail("create_window"); !s) return done(s.error());
    // operator[] reuses an existing slot, so creating a label twice destroys the earlier window.
    auto& window = windows[label];
    window = std::make_unique<MemoryWindow>(*this, label);
    done(window.get());
    // The contains check covers a `done` callback that has already destroyed the window.
    if (commit_start_page && windows.contains(label)) (void)commit(start, label);
  };
  // While deferred, nothing appears in `windows` until the test invokes the stored callback.
  if (defer_window_creation) return pending_windows.push_back(std::move(finish));
  finish();
}

// There is no real loop here. It calls ready, drains posted tasks, runs while_running once, and
// drains again; with no exit requested it returns still_running (-1).
int MemoryBackend::run_event_loop(std::function<void()> ready) {
  record("run_event_loop");
  ready();
  run_posted();
  // If an exit was requested during start-up, while_running is skipped.
  if (!exit_code && while_running) {
    while_running();
    run_posted();
  }
  return exit_code.value_or(still_running);
}

void MemoryBackend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  // The delay is only logged; tasks wait for run_delayed, whatever their delay.
  record("post_delayed " + std::to_string(delay.count()));
  delayed.push_back(std::move(task));
}

bool MemoryBackend::run_delayed() {
  bool ran = false;
  while (!delayed.empty()) {
    // Swapping the vector out lets running tasks post new delayed tasks without disturbing this
    // iteration. The outer loop then runs those as well.
    for (auto& task : std::exchange(delayed, {})) task();
    ran = true;
  }
  return ran;
}

void MemoryBackend::report_geometry(const platform::WindowGeometry& geometry, const std::string& window) {
  sink->on_window_geometry(*windows.at(window), geometry);
}

void MemoryBackend::ask_user(platform::Window& window, std::string_view title, std::string_view question,
                             std::function<void(bool)> answer) {
  // The answer is kept unanswered; a test gives it later by calling an entry of `questions` with
  // true or false.
  record("ask_user " + std::string(window.label()) + " " + std::string(title) + ": " + std::string(question));
  questions.push_back(std::move(answer));
}

void MemoryBackend::request_exit(int code) {
  record("request_exit " + std::to_string(code));
  // The first code wins. Later requests are still logged but do not change it.
  if (!exit_code) exit_code = code;
}

void MemoryBackend::post_to_main(std::function<void()> task) { posted_.push_back(std::move(task)); }

Result<std::string> MemoryBackend::downloads_folder() {
  if (downloads.empty()) return Error{"no downloads folder"};
  return downloads;
}

Status MemoryBackend::show_in_folder(std::string_view file) {
  record("show_in_folder " + std::string(file));
  return maybe_fail("show_in_folder");
}

Status MemoryBackend::open_url(std::string_view url) {
  record("open_url " + std::string(url));
  return maybe_fail("open_url");
}

void MemoryBackend::notification_permission(PermissionAnswer answer) {
  record("notification_permission");
  // The answer is given synchronously with the configured `permission`.
  answer(permission);
}

void MemoryBackend::show_notification(const platform::Notification& n, NotificationShown shown) {
  std::string line = "show_notification " + std::to_string(n.id) + " " + n.title + " | " + n.body_markup;
  // A `replaces` of 0 adds no "replaces" part.
  if (n.replaces != 0) line += " | replaces " + std::to_string(n.replaces);
  record(line);
  // The status is taken now, so changing `failures` before a deferred answer runs has no effect on
  // it.
  auto answer = [shown = std::move(shown), status = maybe_fail("show_notification")] { shown(status); };
  if (defer_notifications) return notifications_shown.push_back(std::move(answer));
  answer();
}

void MemoryBackend::close_notification(std::uint64_t id) { record("close_notification " + std::to_string(id)); }

Status MemoryBackend::register_url_scheme(std::string_view scheme, const context::ShellConfig&) {
  record("register_url_scheme " + std::string(scheme));
  return maybe_fail("register_url_scheme");
}

namespace {

class MemoryTray final : public platform::Tray {
 public:
  // The constructor and destructor keep `trays_shown` equal to the number of live trays. Because
  // each tray holds a reference, the backend must outlive it.
  MemoryTray(MemoryBackend& backend) : backend_(backend) { ++backend_.trays_shown; }
  ~MemoryTray() override { --backend_.trays_shown; }
  bool on_desktop() const override { return backend_.tray_on_desktop; }
  void show_mark(bool marked) override {
    // Only changes are logged. Since `tray_marked` starts false, a first show_mark(false) logs
    // nothing.
    if (marked == backend_.tray_marked) return;
    backend_.tray_marked = marked;
    backend_.record(marked ? "tray_mark on" : "tray_mark off");
  }

 private:
  MemoryBackend& backend_;
};

}  // namespace

Result<std::unique_ptr<platform::Tray>> MemoryBackend::create_tray(platform::TrayIcon icon) {
  std::string line = "create_tray " + icon.tooltip;
  for (const auto& item : icon.menu) line += " [" + item.id + ":" + item.text + "]";
  // For example, tooltip "T", one item {"quit","Quit"} and a 16x16 icon log "create_tray T
  // [quit:Quit] 16x16".
  line += " " + std::to_string(icon.width) + "x" + std::to_string(icon.height);
  record(line);
  if (Status s = maybe_fail("create_tray"); !s) return s.error();
  // The icon is kept only when creation succeeds.
  tray = std::move(icon);
  return std::unique_ptr<platform::Tray>(std::make_unique<MemoryTray>(*this));
}

}  // namespace zorvo::testing
