#include "shell/engine.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "context/shell_pages.h"
#include "shell/access_check.h"
#include "shell/app_badge.h"
#include "shell/navigation_policy.h"
#include "shell/page_scripts.h"
#include "shell/shell_origin.h"
#include "shell/zoom_levels.h"

namespace zorvo::shell {

using platform::PageCall;
using platform::Reply;

namespace {

constexpr char window_state_file[] = "window-state.json";
constexpr std::string_view link_too_long_text =
    "the link is too long to hand over to the running instance, which was shown without it";

void fatal(std::string_view prefix, std::string_view text) {
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

Engine::Engine(platform::Backend& backend, context::AppContext context, std::vector<Facility> facilities,
               SetupHook setup, std::vector<WindowEventHandler> window_event_handlers,
               CommandHandler command_handler)
    : backend_(backend),
      context_(std::move(context)),
      facilities_(std::move(facilities)),
      setup_(std::move(setup)),
      window_event_handlers_(std::move(window_event_handlers)),
      command_handler_(std::move(command_handler)) {}

Result<bool> Engine::initialise() {
  const platform::Launch launch = backend_.launch();
  for (const Facility& f : facilities_) {
    if (const auto* opener = std::get_if<UrlOpener>(&f)) {
      if (opener->intercept_links) init_scripts_.push_back(link_interception_script);
    } else if (std::holds_alternative<SingleInstance>(f)) {
      auto claim = backend_.claim_single_instance(context_.config.identifier, launch, *this);
      if (!claim) return claim.error();
      if (*claim == platform::HandOff::handed_over) return false;
      // The running instance was revealed; the start still failed at what it was asked.
      if (*claim == platform::HandOff::handed_over_program_only) return Error{std::string(link_too_long_text)};
    } else if (std::holds_alternative<DeepLink>(f)) {
      deep_link_.emplace(this);
      check_launch_link(launch.arguments);
    }
  }
  // The shell's own page interface, after the facilities'.
  init_scripts_.push_back(app_badge_init_script());
  return true;
}

int Engine::run() {
  const platform::PageSetup page{init_scripts_, bridge_script, shell_origin,
                                 asset_responder(context_.assetTable, context::content_security_policy)};
  if (Status started = backend_.start(context_, page, *this); !started) {
    fatal("Failed to setup app: ", started.error().text);
    return 1;
  }
  const std::filesystem::path state = backend_.user_state_directory();
  window_state_.emplace(state.empty() ? state : state / context_.config.identifier / window_state_file,
                        [this](std::chrono::milliseconds delay, std::function<void()> task) {
                          backend_.post_delayed(delay, std::move(task));
                        });
  const int status = backend_.run_event_loop([this] { on_ready(); });
  // The badge is this run's: nothing of it stays on the desktop.
  if (badge_.kind != platform::Badge::Kind::none) backend_.show_badge({});
  trays_.clear();
  // What changed in the last moments has not settled yet.
  window_state_->flush();
  return status;
}

void Engine::exit(int code) {
  trays_.clear();
  backend_.request_exit(code);
}

Status Engine::add_tray(platform::TrayIcon icon) {
  auto tray = backend_.create_tray(std::move(icon));
  if (!tray) return tray.error();
  trays_.push_back(std::move(*tray));
  mark_trays();
  return Status::success();
}

bool Engine::tray_on_desktop() const {
  return std::ranges::any_of(trays_, [](const auto& tray) { return tray->on_desktop(); });
}

Status Engine::open_in_browser(std::string_view url) {
  if (!browser_openings_.admit(BrowserOpenLimit::Clock::now())) return Error{std::string(too_many_openings_text)};
  return backend_.open_url(without_mail_attachments(url));
}

// A page reads the notification permission at once, and takes "denied"
// for the user's refusal: its documents start with what a request would
// answer now, which the desktop tells without asking the user.
void Engine::on_ready() {
  if (!facility<Notifications>()) return create_windows(0);
  backend_.notification_permission([this](platform::NotificationPermission permission) {
    backend_.add_init_script(notification_page_script(permission));
    create_windows(0);
  });
}

void Engine::create_windows(std::size_t index) {
  const auto& windows = context_.config.windows;
  while (index < windows.size() && !windows[index].create) ++index;
  if (setup_failed_) return;
  if (index < windows.size()) {
    const context::WindowConfig& config = windows[index];
    if (Status reserved = windows_.reserve(config.label, std::string(config.url.href())); !reserved)
      return fail_setup(reserved.error());
    const auto place = window_state_->starting_place(config, backend_.monitors());
    backend_.create_window(place, [this, index, label = std::string(config.label)](Result<platform::Window*> created) {
      if (!created) {
        windows_.release(label);
        return fail_setup(created.error());
      }
      windows_.created(**created);
      create_windows(index + 1);
    });
    return;
  }
  if (!setup_) return;
  if (Status setup = setup_(AppHandle(this)); !setup) fail_setup(setup.error());
}

void Engine::fail_setup(const Error& error) {
  // Only the first failure is told; whatever was still pending is dropped.
  if (setup_failed_) return;
  setup_failed_ = true;
  fatal("Failed to setup app: ", error.text);
  backend_.request_exit(1);
}

void Engine::on_start_failure(Error error) { fail_setup(error); }

// The window comes back even when the document that made the notification
// has gone and nobody hears the click.
void Engine::on_notification(std::uint64_t id, platform::NotificationEvent event) {
  if (event == platform::NotificationEvent::clicked)
    if (const auto* notifications = facility<Notifications>(); notifications && notifications->on_click)
      notifications->on_click(AppHandle(this));
  downloads_.on_notification(id, event);
  (void)notifications_.deliver(id, event);
}

void Engine::on_window_geometry(platform::Window& window, const platform::WindowGeometry& geometry) {
  if (window_state_) window_state_->report(window.label(), geometry);
  const bool was_hidden = hidden_.contains(window.label());
  if (geometry.visible == !was_hidden) return;
  if (geometry.visible)
    hidden_.erase(hidden_.find(window.label()));
  else
    hidden_.emplace(window.label());
  if (window.label() == badge_window_) mark_trays();
}

void Engine::set_badge(platform::Badge badge, std::string window) {
  badge_window_ = std::move(window);
  if (badge != badge_) {
    badge_ = std::move(badge);
    backend_.show_badge(badge_);
  }
  mark_trays();
}

void Engine::mark_trays() {
  const bool marked = tray_marked(badge_, backend_.badge_needs_shown_window(), !hidden_.contains(badge_window_));
  for (const auto& tray : trays_) tray->show_mark(marked);
}

void Engine::notification_shown(const std::string& label) {
  platform::Window* window = windows_.find(label);
  if (window == nullptr || window->is_active() || !asking_attention_.insert(label).second) return;
  window->request_attention(true);
}

void Engine::on_window_activated(platform::Window& window) {
  if (const auto asking = asking_attention_.find(window.label()); asking != asking_attention_.end()) {
    asking_attention_.erase(asking);
    window.request_attention(false);
  }
}

const context::WindowConfig* Engine::window_config(std::string_view label) const {
  const auto& windows = context_.config.windows;
  const auto found = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.label == label; });
  return found == windows.end() ? nullptr : &*found;
}

void Engine::on_media_request(platform::Window& window, const platform::MediaRequest& request,
                              platform::MediaAnswer answer) {
  media_requests_.push_back({std::string(window.label()), request, std::move(answer)});
  if (!asking_user_) next_media_request();
}

void Engine::next_media_request() {
  while (!media_requests_.empty()) {
    MediaAsked asked = std::move(media_requests_.front());
    media_requests_.pop_front();
    const context::WindowConfig* config = window_config(asked.window);
    auto decision = media_permissions_.decide(asked.request, config ? &config->url : nullptr);
    platform::Window* window = windows_.find(asked.window);
    if (decision == MediaPermissions::Decision::ask && window == nullptr) decision = MediaPermissions::Decision::deny;
    if (decision != MediaPermissions::Decision::ask) {
      asked.answer(decision == MediaPermissions::Decision::allow);
      continue;
    }
    // Requests that come while the user is being asked wait: the answer
    // may settle them too.
    asking_user_ = true;
    const std::string_view product = context_.package.name;
    // Before the answer takes the request away.
    const std::string question = media_question(product, asked.request);
    backend_.ask_user(*window, product, question,
                      [this, asked = std::move(asked)](bool allowed) {
                        media_permissions_.remember(asked.request, allowed);
                        asking_user_ = false;
                        asked.answer(allowed);
                        next_media_request();
                      });
    return;
  }
}

void Engine::listen(std::string event, std::function<void(std::string_view)> listener) {
  const bool deep_links = event == deep_link_event;
  listeners_.emplace_back(std::move(event), std::move(listener));
  // Links announced before anyone could listen (the first start's own,
  // and any handed over before the setup hook ran) go to the first
  // listener, in the order they came, once the current event is done.
  if (deep_links && deep_link_ && !deep_link_->unheard_.empty()) {
    backend_.post_to_main([listener = listeners_.back().second, payloads = std::exchange(deep_link_->unheard_, {})] {
      for (const std::string& payload : payloads) listener(payload);
    });
  }
}

void Engine::emit(std::string_view event, std::string_view payload) {
  // A listener may subscribe further listeners, which can move the list:
  // walk it by index and call a copy.
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i].first != event) continue;
    auto listener = listeners_[i].second;
    listener(payload);
  }
}

Status Engine::on_main(std::function<Status()> operation) {
  if (backend_.on_main_thread()) return operation();
  backend_.post_to_main([operation = std::move(operation)] { (void)operation(); });
  return Status::success();
}

void Engine::check_launch_link(const std::vector<std::string>& arguments) {
  const auto& settings = context_.config.pluginSettings.deepLink;
  if (!settings || arguments.size() != 2) return;
  auto link = url::Url::parse(arguments[1]);
  if (!link) return;
  if (std::ranges::find(settings->desktop.schemes, link->scheme()) == settings->desktop.schemes.end()) return;

  deep_link_->current_ = {std::string(link->href())};
  std::string payload = nlohmann::json(deep_link_->current_).dump();
  if (std::none_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l.first == deep_link_event; }))
    deep_link_->unheard_.push_back(std::move(payload));
  else
    emit(deep_link_event, payload);
}

void Engine::on_window_event(platform::Window& window, platform::WindowEvent& event) {
  for (const WindowEventHandler& handler : window_event_handlers_) handler(WindowRef(this, std::string(window.label())), event);
}

void Engine::on_window_destroyed(platform::Window& window) {
  if (const auto asking = asking_attention_.find(window.label()); asking != asking_attention_.end())
    asking_attention_.erase(asking);
  windows_.forget(window);
}

Status Engine::evaluate_script(std::string_view label, std::string_view script) {
  platform::Window* window = windows_.find(label);
  if (window == nullptr) return Error{"window `" + std::string(label) + "` not found"};
  return windows_.page(label)->evaluate_script(*window, script);
}

void Engine::on_second_launch(platform::Launch launch) {
  if (const auto* single = facility<SingleInstance>(); single && single->on_second_launch)
    single->on_second_launch(AppHandle(this), launch.arguments, launch.working_directory);
  // The running instance puts a handed-over link through the same check as
  // its own command line, so a link opened while Zorvo runs is not lost.
  if (deep_link_) check_launch_link(launch.arguments);
}

std::string Engine::on_page_lost(platform::Window& window) {
  auto backoff = crash_backoffs_.try_emplace(std::string(window.label())).first;
  const auto config = std::find_if(context_.config.windows.begin(), context_.config.windows.end(),
                                   [&](const auto& w) { return w.label == window.label(); });
  std::string replacement = config == context_.config.windows.end() ||
                                    backoff->second.on_crash(CrashBackoff::Clock::now()) == Recovery::show_message
                                ? shell_origin.serialised() + "/" + std::string(context::page_lost_path)
                                : std::string(config->url.href());
  if (WindowPage* page = windows_.page(window.label())) page->reload(replacement);
  return replacement;
}

void Engine::on_page_call(PageCall call) {
  // A bridge function kept from a document that its frame has since
  // replaced must not speak for the document that replaced it.
  if (!call.current) return call.respond(Reply::reject(std::string(platform::document_gone_text)));
  // No grant names a command that is not valid Unicode, and a handler must
  // never see one that a lax comparison could take for another.
  if (!base::is_valid_utf8(call.command)) return call.respond(Reply::reject(refusal_text(call.command)));
  const auto document = url::Url::parse(call.origin);
  const Caller caller{call.window_label, call.webview_label,
                      classify_origin(document ? &*document : nullptr, shell_origin)};
  // The shell's page for an unreachable service calls "try again" and
  // nothing else (it is the window's one local document meanwhile); no page
  // of the web app calls it at all.
  const bool local = caller.origin.context == context::CallContext::local;
  const bool unreachable = unreachable_.contains(call.window_label);
  if (call.command == context::try_again_command) {
    if (!local) return call.respond(Reply::reject(refusal_text(call.command)));
    if (unreachable) try_again(call.window_label);
    return call.respond(Reply::resolve("null"));
  }
  if (local && unreachable) return call.respond(Reply::reject(refusal_text(call.command)));
  Admission admission;
  if (faces_check(call.command, caller.origin.context)) {
    auto admitted = check(*context_.grant_table, call.command, caller);
    if (!admitted) return call.respond(Reply::reject(refusal_text(call.command)));
    admission = *admitted;
  }
  const bool handled = call.command.starts_with("plugin:")
                           ? run_module_command(call, admission)
                           : command_handler_ && command_handler_(call, AppHandle(this));
  if (!handled) call.respond(Reply::reject(not_found_text(call.command)));
}

}  // namespace zorvo::shell

namespace zorvo::shell {

platform::NavigationAnswer Engine::on_navigation(platform::Window& window,
                                                 const platform::NavigationRequest& reported) {
  const auto& windows = context_.config.windows;
  const auto config = std::find_if(windows.begin(), windows.end(),
                                   [&](const context::WindowConfig& w) { return w.label == window.label(); });
  WindowPage* page = windows_.page(window.label());
  platform::NavigationRequest request = reported;
  request.by_shell = false;
  if (page != nullptr) request = page->credited(std::move(request));
  const NavigationDecision decision =
      decide_navigation(request, config == windows.end() ? nullptr : &config->url, shell_origin);
  if (!decision.open_in_browser.empty() && facility<UrlOpener>())
    (void)open_through_opener(decision.open_in_browser, Admission{});
  follow_navigation(std::string(window.label()), page == nullptr ? request : page->credited(request),
                    decision.verdict);
  if (page == nullptr) return {decision.verdict, {}};
  return page->answer(window, request, decision.verdict);
}

// A new tab is the default browser's, for a document that may use the opener
// and asked for it with a click. An engine that does not tell which document
// asked (a pristine window.open, a form posted to a new tab) gets nothing.
void Engine::on_new_window(platform::Window& window, const platform::NewWindowRequest& request) {
  if (!facility<UrlOpener>() || !request.user_gesture || request.requester_origin.empty()) return;
  const auto document = url::Url::parse(request.requester_origin);
  const Caller caller{window.label(), window.webview_label(),
                      classify_origin(document ? &*document : nullptr, shell_origin)};
  if (auto admitted = check(*context_.grant_table, "plugin:opener|open_url", caller))
    (void)open_through_opener(request.target, *admitted);
}

}  // namespace zorvo::shell

// --- an unreachable service

namespace zorvo::shell {

const url::Url* Engine::home_of(std::string_view label) const {
  const auto& windows = context_.config.windows;
  const auto config = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.label == label; });
  return config == windows.end() ? nullptr : &config->url;
}

std::string Engine::on_load_failed(platform::Window& window, const platform::LoadFailure& failure) {
  const url::Url* home = home_of(window.label());
  if (home == nullptr || !answers_load_failure(failure, *home)) return {};
  std::string replacement = show_unreachable(std::string(window.label()), failure.target, failure.kind);
  if (WindowPage* page = windows_.page(window.label())) page->reload(replacement);
  return replacement;
}

void Engine::load_in(const std::string& label, std::string url) {
  platform::Window* window = windows_.find(label);
  if (window == nullptr) return;
  windows_.page(label)->reload(url);
  (void)window->load(url);
}

std::string Engine::show_unreachable(const std::string& label, std::string address, platform::LoadFailureKind kind) {
  showing_app_.erase(label);
  ServiceRecovery& recovery = unreachable_[label];
  const auto wait = recovery.failed(std::move(address));
  backend_.post_delayed(wait, [this, label, generation = recovery.generation()] {
    const auto found = unreachable_.find(label);
    if (found != unreachable_.end() && found->second.generation() == generation) try_again(label);
  });
  return unreachable_page(shell_origin.serialised(), kind);
}

void Engine::try_again(const std::string& label) {
  const auto found = unreachable_.find(label);
  if (found == unreachable_.end() || windows_.find(label) == nullptr) return;
  load_in(label, found->second.start_try());
}

void Engine::on_network_available() {
  for (auto& [label, recovery] : unreachable_)
    if (!recovery.trying()) try_again(label);
}

void Engine::follow_navigation(const std::string& label, const platform::NavigationRequest& request,
                               platform::NavigationVerdict verdict) {
  const url::Url* home = home_of(label);
  if (home == nullptr || request.frame == platform::NavigationFrame::sub) return;
  const auto target = url::Url::parse(request.target);
  const bool web_app = target && url::same_origin(*target, *home);
  if (verdict == platform::NavigationVerdict::allow) {
    if (!request.committed) {
      if (web_app && request.by_shell) loading_app_.insert(label);
      // A load of the web app meanwhile (a deep link's callback page) is
      // what the next try loads.
      if (const auto found = unreachable_.find(label); web_app && found != unreachable_.end())
        found->second.loading(std::string(target->href()));
    } else if (request.frame == platform::NavigationFrame::top) {
      loading_app_.erase(label);
      if (web_app) {
        showing_app_.insert(label);
        unreachable_.erase(label);
      } else {
        showing_app_.erase(label);
      }
    }
    return;
  }
  // The shell's own load of the web app, sent elsewhere by the service (a
  // redirect the rules refuse) before any page of it committed, would leave
  // the window blank: the shell's page instead, and the web app is tried
  // again.
  if (request.frame != platform::NavigationFrame::top || !loading_app_.erase(label)) return;
  const auto found = unreachable_.find(label);
  std::string address = found != unreachable_.end() ? found->second.start_try() : std::string(home->href());
  backend_.post_to_main([this, label, address = std::move(address)]() mutable {
    if (showing_app_.contains(label)) return;
    if (windows_.find(label) != nullptr)
      load_in(label, show_unreachable(label, std::move(address), platform::LoadFailureKind::unreachable));
  });
}

// --- the window's title

// The web app's own title, as the window list, the task bar and window
// switching show it; the configured title for a document without one and
// for the shell's own pages.
std::string Engine::on_title(platform::Window& window, std::string_view page_title) {
  const context::WindowConfig* config = window_config(window.label());
  const std::string_view fallback = config != nullptr ? std::string_view(config->title) : context_.package.name;
  constexpr std::string_view blank = " \t\n\r\f";
  const auto first = page_title.find_first_not_of(blank);
  if (first == std::string_view::npos || !showing_app_.contains(window.label())) return std::string(fallback);
  return std::string(page_title.substr(first, page_title.find_last_not_of(blank) - first + 1));
}

// Kept with the window's place, so that it starts at the level it was left at.
double Engine::on_zoom(platform::Window& window, platform::ZoomChange change) {
  if (!window_state_) return zoomed(1.0, change);
  const double level = zoomed(window_state_->zoom(window.label()), change);
  if (change != platform::ZoomChange::keep) window_state_->report_zoom(window.label(), level);
  return level;
}

// --- downloads

std::string Engine::on_download(platform::Window& window, const platform::DownloadRequest& request) {
  return downloads_.start(request, home_of(window.label()));
}

void Engine::on_download_finished(std::string_view file, Status outcome) { downloads_.finished(file, std::move(outcome)); }

}  // namespace zorvo::shell
