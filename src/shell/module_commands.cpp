// The shell's built-in module commands that this program's pages and
// facilities use. Any other module command that passes the check is
// answered as not found.
#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context/installer_kind.h"
#include "shell/access_check.h"
#include "shell/app_badge.h"
#include "shell/engine.h"
#include "url/url.h"

namespace zorvo::shell {

using nlohmann::json;
using platform::PageCall;
using platform::Reply;

namespace {

std::string string_arg(const json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) return {};
  return args[name].get<std::string>();
}

bool scope_lists_url(context::Names values, std::string_view url) {
  return std::any_of(values.begin(), values.end(), [&](std::string_view text) {
    json value = json::parse(text, nullptr, false);
    return value.is_object() && value.contains("url") && value["url"].is_string() &&
           glob_match(value["url"].get<std::string>(), url);
  });
}

// The URL must be allowed by the module's scope or a matching entry's scope,
// and denied by none.
bool url_in_scope(const context::GrantTable& table, const Admission& admission, std::string_view url) {
  std::vector<const context::Scope*> scopes;
  if (const context::Scope* module = context::module_scope(table, "opener")) scopes.push_back(module);
  for (const context::GrantEntry& entry : admission.entries())
    if (auto number = entry.scope)
      for (const auto& [n, scope] : table.entry_scopes)
        if (n == *number) scopes.push_back(&scope);
  const bool denied = std::any_of(scopes.begin(), scopes.end(), [&](auto* s) { return scope_lists_url(s->deny, url); });
  const bool allowed = std::any_of(scopes.begin(), scopes.end(), [&](auto* s) { return scope_lists_url(s->allow, url); });
  return allowed && !denied;
}

std::string quoted(std::string_view text) { return json(std::string(text)).dump(); }

// The opener hands the address to another program: it gets the URL as the
// standard serialises it, never the page's own text, so nothing there sees
// stray spaces or control characters. An opaque path (mailto:, tel:) is the
// one part that keeps a space; it is encoded like everywhere else.
std::optional<std::string> serialised_url(std::string_view text) {
  const auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  std::string href;
  for (char c : parsed->href()) {
    if (c == ' ')
      href += "%20";
    else
      href += c;
  }
  return href;
}

std::string bundle_type() {
  switch (context::installer_kind(context::installer_marker)) {
    case context::InstallerKind::deb: return quoted("deb");
    case context::InstallerKind::rpm: return quoted("rpm");
    case context::InstallerKind::app: return quoted("app");
    case context::InstallerKind::msi: return quoted("msi");
    case context::InstallerKind::nsis: return quoted("nsis");
    case context::InstallerKind::unrecognised: break;
  }
  return "null";
}

std::uint64_t id_arg(const json& args) {
  if (!args.is_object() || !args.contains("id") || !args["id"].is_number_unsigned()) return 0;
  return args["id"].get<std::uint64_t>();
}

}  // namespace

// The page's own texts reach the desktop as plain text; its icon never
// does, as a path or address the desktop would open itself.
bool Engine::run_notification_command(PageCall& call) {
  const std::string_view name = call.command;
  const json args = json::parse(call.args, nullptr, false);
  // Answered once the desktop has it on show, with its id; null when it
  // was closed before that (replaced, or dropped beyond the limit), which
  // the page hears as its close alone.
  if (name == "plugin:notification|notify") {
    const auto opened = notifications_.open(call.origin, call.document, string_arg(args, "tag"));
    if (opened.evicted != 0) backend_.close_notification(opened.evicted);
    const std::string body = string_arg(args, "body");
    backend_.show_notification(
        {opened.id, string_arg(args, "title"), body, markup_escaped(body), opened.replaces},
        [this, id = opened.id, window = call.window_label, respond = std::move(call.respond)](Status shown) {
          if (!notifications_.on_show(id)) {
            notifications_.forget(id);
            return respond(Reply::resolve("null"));
          }
          if (!shown) {
            notifications_.forget(id);
            return respond(Reply::reject(shown.error().text));
          }
          notification_shown(window);
          respond(Reply::resolve(std::to_string(id)));
        });
    return true;
  }
  if (name == "plugin:notification|register_listener") {
    notifications_.listen(id_arg(args), call.document, std::move(call.respond));
    return true;
  }
  if (name == "plugin:notification|cancel") {
    const std::uint64_t id = id_arg(args);
    // Closed here at once: the page hears it whatever the desktop answers.
    if (notifications_.made_by(id, call.document)) {
      backend_.close_notification(id);
      (void)notifications_.deliver(id, platform::NotificationEvent::closed);
    }
    call.respond(Reply::resolve("null"));
    return true;
  }
  return false;
}

Status Engine::open_through_opener(std::string_view url, const Admission& admission) {
  const auto serialised = serialised_url(url);
  if (!serialised || !url_in_scope(*context_.grant_table, admission, *serialised))
    return Error{"Not allowed to open url " + std::string(url)};
  return open_in_browser(*serialised);
}

bool Engine::run_module_command(PageCall& call, const Admission& admission) {
  const std::string_view name = call.command;
  const json args = json::parse(call.args, nullptr, false);
  const context::ShellConfig& config = context_.config;

  if (name == "plugin:app|name") return call.respond(Reply::resolve(quoted(config.displayName.value_or("")))), true;
  if (name == "plugin:app|version") return call.respond(Reply::resolve(quoted(config.version.value_or("")))), true;
  if (name == "plugin:app|bundle_type") return call.respond(Reply::resolve(bundle_type())), true;
  if (name == "plugin:app|identifier") return call.respond(Reply::resolve(quoted(config.identifier))), true;

  if (name == "plugin:opener|open_url" && facility<UrlOpener>()) {
    const std::string url = string_arg(args, "url");
    if (url.empty()) return call.respond(Reply::reject("invalid args `url` for command `open_url`")), true;
    Status opened = open_through_opener(url, admission);
    call.respond(opened ? Reply::resolve("null") : Reply::reject(opened.error().text));
    return true;
  }

  if (name == "plugin:notification|request_permission" && facility<Notifications>()) {
    backend_.notification_permission([respond = std::move(call.respond)](platform::NotificationPermission answer) {
      switch (answer) {
        case platform::NotificationPermission::granted: return respond(Reply::resolve(quoted("granted")));
        case platform::NotificationPermission::denied: return respond(Reply::resolve(quoted("denied")));
        case platform::NotificationPermission::prompt: return respond(Reply::resolve(quoted("default")));
      }
    });
    return true;
  }
  if (name.starts_with("plugin:notification|") && facility<Notifications>() && run_notification_command(call))
    return true;

  if (name == set_badge_command) {
    auto badge = badge_of_arguments(call.args);
    if (!badge) return call.respond(Reply::reject(badge.error().text)), true;
    set_badge(std::move(*badge), call.window_label);
    call.respond(Reply::resolve("null"));
    return true;
  }

  if (name == "plugin:deep-link|get_current" && deep_link_) {
    const auto& current = deep_link_->current();
    call.respond(Reply::resolve(current.empty() ? "null" : json(current).dump()));
    return true;
  }
  return false;
}

}  // namespace zorvo::shell
