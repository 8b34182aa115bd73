#include "shell/engine.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "shell/access_check.h"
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
  platform::PageSetup page{init_scripts_, &context_.assetTable, context::content_security_policy};
  if (Status started = backend_.start(context_, page, *this); !started) {
    fatal("Failed to setup app: ", started.error().text);
    return 1;
  }
  return backend_.run_event_loop([this] { on_ready(); });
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
  // A link from the first start's command line was announced while the
  // facilities started, before anyone could listen: hand it to the first
  // listener once the current event (the setup hook) is done.
  if (deep_links && deep_link_ && deep_link_->unheard_) {
    deep_link_->unheard_ = false;
    std::string payload = nlohmann::json(deep_link_->current_).dump();
    backend_.post_to_main([listener = listeners_.back().second, payload] { listener(payload); });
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
  auto settings = context::plugin_settings(context_.config, "deep-link");
  if (!settings || !settings->is_object() || arguments.size() != 2) return;
  auto link = url::Url::parse(arguments[1]);
  if (!link) return;
  const nlohmann::json schemes = settings->value("/desktop/schemes"_json_pointer, nlohmann::json::array());
  if (!schemes.is_array() || std::find(schemes.begin(), schemes.end(), link->scheme()) == schemes.end()) return;

  deep_link_->current_ = {std::string(link->href())};
  deep_link_->unheard_ = std::none_of(listeners_.begin(), listeners_.end(),
                                      [](const auto& l) { return l.first == deep_link_event; });
  emit(deep_link_event, nlohmann::json(deep_link_->current_).dump());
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

void Engine::on_page_call(PageCall call) {
  const auto document = url::Url::parse(call.origin);
  const Caller caller{call.window_label, call.webview_label,
                      classify_origin(document ? &*document : nullptr, *asset_origin_)};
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
