#include "shell/engine.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "context/shell_pages.h"
#include "shell/access_check.h"
#include "shell/navigation_policy.h"
#include "shell/page_scripts.h"

namespace zorvo::shell {

using platform::PageCall;
using platform::Reply;

namespace {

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
  asset_origin_ = url::Url::parse(backend_.asset_origin());
  if (!asset_origin_) return Error{"the backend's asset origin is not a URL"};
  const platform::Launch launch = backend_.launch();
  for (const Facility& f : facilities_) {
    if (const auto* opener = std::get_if<UrlOpener>(&f)) {
      if (opener->intercept_links) init_scripts_.push_back(link_interception_script);
    } else if (std::holds_alternative<Notifications>(f)) {
      init_scripts_.push_back(notification_script);
    } else if (std::holds_alternative<SingleInstance>(f)) {
      auto claim = backend_.claim_single_instance(context_.config.identifier, launch, *this);
      if (!claim) return claim.error();
      if (*claim == platform::HandOff::handed_over) return false;
    } else if (std::holds_alternative<DeepLink>(f)) {
      deep_link_.emplace(this);
      check_launch_link(launch.arguments);
    }
  }
  return true;
}

int Engine::run() {
  platform::PageSetup page{init_scripts_, &context_.assetTable, context::content_security_policy, bridge_script};
  if (Status started = backend_.start(context_, page, *this); !started) {
    fatal("Failed to setup app: ", started.error().text);
    return 1;
  }
  const int status = backend_.run_event_loop([this] { on_ready(); });
  trays_.clear();
  return status;
}

Status Engine::add_tray(platform::TrayIcon icon) {
  auto tray = backend_.create_tray(std::move(icon));
  if (!tray) return tray.error();
  trays_.push_back(std::move(*tray));
  return Status::success();
}

void Engine::on_ready() { create_windows(0); }

void Engine::create_windows(std::size_t index) {
  const auto& windows = context_.config.windows;
  while (index < windows.size() && !windows[index].create) ++index;
  if (setup_failed_) return;
  if (index < windows.size()) {
    backend_.create_window(windows[index], [this, index](Result<platform::Window*> created) {
      if (!created) return fail_setup(created.error());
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
  if (config == context_.config.windows.end() ||
      backoff->second.on_crash(CrashBackoff::Clock::now()) == Recovery::show_message)
    return std::string(backend_.asset_origin()) + "/" + std::string(context::page_lost_path);
  return std::string(config->url.href());
}

void Engine::on_page_call(PageCall call) {
  // A bridge function kept from a document that its frame has since
  // replaced must not speak for the document that replaced it.
  if (!call.current) return call.respond(Reply::reject(std::string(platform::document_gone_text)));
  const auto document = url::Url::parse(call.origin);
  const Caller caller{call.window_label, call.webview_label,
                      classify_origin(document ? &*document : nullptr, *asset_origin_)};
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

platform::NavigationVerdict Engine::on_navigation(platform::Window& window,
                                                  const platform::NavigationRequest& request) {
  const auto& windows = context_.config.windows;
  const auto config = std::find_if(windows.begin(), windows.end(),
                                   [&](const context::WindowConfig& w) { return w.label == window.label(); });
  const NavigationDecision decision =
      decide_navigation(request, config == windows.end() ? nullptr : &config->url, *asset_origin_);
  if (!decision.open_in_browser.empty() && facility<UrlOpener>())
    (void)open_through_opener(decision.open_in_browser, Admission{});
  follow_navigation(std::string(window.label()), request, decision.verdict);
  return decision.verdict;
}

// A new tab is the default browser's, for a document that may use the opener
// and asked for it with a click. An engine that does not tell which document
// asked (a pristine window.open, a form posted to a new tab) gets nothing.
void Engine::on_new_window(platform::Window& window, const platform::NewWindowRequest& request) {
  if (!facility<UrlOpener>() || !request.user_gesture || request.requester_origin.empty()) return;
  const auto document = url::Url::parse(request.requester_origin);
  const Caller caller{window.label(), window.webview_label(),
                      classify_origin(document ? &*document : nullptr, *asset_origin_)};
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
  return show_unreachable(std::string(window.label()), failure.target, failure.kind);
}

std::string Engine::show_unreachable(const std::string& label, std::string address, platform::LoadFailureKind kind) {
  showing_app_.erase(label);
  ServiceRecovery& recovery = unreachable_[label];
  const auto wait = recovery.failed(std::move(address));
  backend_.post_after(wait, [this, label, generation = recovery.generation()] {
    const auto found = unreachable_.find(label);
    if (found != unreachable_.end() && found->second.generation() == generation) try_again(label);
  });
  return unreachable_page(backend_.asset_origin(), kind);
}

void Engine::try_again(const std::string& label) {
  const auto found = unreachable_.find(label);
  platform::Window* window = backend_.find_window(label);
  if (found == unreachable_.end() || window == nullptr) return;
  (void)window->load(found->second.start_try());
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
    if (platform::Window* window = backend_.find_window(label))
      (void)window->load(show_unreachable(label, std::move(address), platform::LoadFailureKind::unreachable));
  });
}

// --- downloads

std::string Engine::on_download(platform::Window& window, const platform::DownloadRequest& request) {
  return downloads_.start(request, home_of(window.label()));
}

void Engine::on_download_finished(std::string_view file, Status outcome) { downloads_.finished(file, std::move(outcome)); }

}  // namespace zorvo::shell
