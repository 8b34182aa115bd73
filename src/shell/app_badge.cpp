/*
 * Turns a page's set_badge_count call into a platform Badge. It also derives, from the built-in
 * grant table, the script that gives allowed web origins the Badging API. A count's text is
 * capped, and arguments without a count mean a mark.
 */
#include "shell/app_badge.h"

#include <string>

#include <nlohmann/json.hpp>

#include "shell/page_scripts.h"

namespace zorvo::shell {

platform::Badge badge_of(std::optional<std::uint64_t> count) {
  using Kind = platform::Badge::Kind;
  if (!count) return {Kind::mark, 0, "", "New activity"};
  if (*count == 0) return {};
  // For example, 150 shows "99+" but keeps 150 in the badge and reads "150 unread"; 99 shows "99".
  std::string text = *count > largest_count_shown ? std::to_string(largest_count_shown) + "+" : std::to_string(*count);
  return {Kind::count, *count, std::move(text), std::to_string(*count) + " unread"};
}

Result<platform::Badge> badge_of_arguments(std::string_view json) {
  // parse is called without exceptions, so malformed JSON comes back as a discarded value, which
  // is not an object and is refused here.
  const auto args = nlohmann::json::parse(json, nullptr, false);
  if (!args.is_object()) return Error{"invalid args for command `set_badge_count`"};
  const auto count = args.find("count");
  if (count == args.end()) return badge_of(std::nullopt);
  // A negative or fractional count is no unsigned number and is refused; so is anything above 2^53
  // - 1.
  if (!count->is_number_unsigned() || count->get<std::uint64_t>() > largest_badge_count)
    return Error{"invalid args `count` for command `set_badge_count`"};
  return badge_of(count->get<std::uint64_t>());
}

std::vector<std::string> badge_origins(const context::GrantTable& table) {
  std::vector<std::string> origins;
  for (const context::CommandEntries& command : table.allowed) {
    if (command.command != set_badge_command) continue;
    for (const context::GrantEntry& entry : command.entries) {
      if (entry.context != context::CallContext::remote) continue;
      std::string origin = std::string(entry.remote.scheme) + "://" + std::string(entry.remote.host);
      if (entry.remote.port != 0) origin += ":" + std::to_string(entry.remote.port);
      origins.push_back(std::move(origin));
    }
  }
  return origins;
}

std::string_view app_badge_init_script() {
  // The script is built once as a static, so the returned view stays valid for the rest of the
  // process.
  static const std::string script =
      "(" + std::string(app_badge_script) + ")(" + nlohmann::json(badge_origins(context::grant_table)).dump() + ");";
  return script;
}

bool tray_marked(const platform::Badge& badge, bool badge_needs_shown_window, bool window_shown) {
  return badge.kind != platform::Badge::Kind::none && !(badge_needs_shown_window && window_shown);
}

}  // namespace zorvo::shell
