// The application's grants and the table resolved from them with the
// catalogue. The table is written out rather than resolved at start-up so that
// it costs no allocation; the tests resolve the grants afresh and compare.
#include <algorithm>

#include "context/capabilities.h"
#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

constexpr std::string_view main_window[] = {"main"};

constexpr std::string_view local_permissions[] = {
    "core:default",
    "deep-link:default",
    "notification:default",
    "opener:default",
};

// The web application's own pages are remote to the check. They get the
// sign-in command, the calls behind page notifications, and the opener for
// links meant for a new tab; nothing else, and no other origin or subdomain.
constexpr RemoteOrigin web_origin{"https", build::web_hostname, build::web_port};
constexpr std::string_view web_permissions[] = {
    "open_login_in_browser",
    "notification:allow-request-permission",
    "notification:allow-notify",
    "opener:allow-open-url",
    "opener:allow-default-urls",
};

// Windows, webviews, context, origin, permissions.
constexpr Grant grant_list[] = {
    {main_window, {}, CallContext::local, {}, local_permissions},
    {main_window, {}, CallContext::remote, web_origin, web_permissions},
};

// Context, origin, windows, webviews, scope: what each grant gives a command.
constexpr GrantEntry local_then_web[] = {
    {CallContext::local, {}, main_window, {}, std::nullopt},
    {CallContext::remote, web_origin, main_window, {}, std::nullopt},
};
constexpr std::span<const GrantEntry> local{local_then_web, 1};
constexpr std::span<const GrantEntry> local_and_web{local_then_web};
constexpr std::span<const GrantEntry> web = local_and_web.subspan(1);

constexpr CommandEntries allowed[] = {
    {"open_login_in_browser", web},
    {"plugin:app|bundle_type", local},
    {"plugin:app|identifier", local},
    {"plugin:app|name", local},
    {"plugin:app|register_listener", local},
    {"plugin:app|remove_listener", local},
    {"plugin:app|supports_multiple_windows", local},
    {"plugin:app|version", local},
    {"plugin:app|vexil_version", local},
    {"plugin:deep-link|get_current", local},
    {"plugin:event|emit", local},
    {"plugin:event|emit_to", local},
    {"plugin:event|listen", local},
    {"plugin:event|unlisten", local},
    {"plugin:image|from_bytes", local},
    {"plugin:image|from_path", local},
    {"plugin:image|new", local},
    {"plugin:image|rgba", local},
    {"plugin:image|size", local},
    {"plugin:menu|append", local},
    {"plugin:menu|create_default", local},
    {"plugin:menu|get", local},
    {"plugin:menu|insert", local},
    {"plugin:menu|is_checked", local},
    {"plugin:menu|is_enabled", local},
    {"plugin:menu|items", local},
    {"plugin:menu|new", local},
    {"plugin:menu|popup", local},
    {"plugin:menu|prepend", local},
    {"plugin:menu|remove", local},
    {"plugin:menu|remove_at", local},
    {"plugin:menu|set_accelerator", local},
    {"plugin:menu|set_as_app_menu", local},
    {"plugin:menu|set_as_help_menu_for_nsapp", local},
    {"plugin:menu|set_as_window_menu", local},
    {"plugin:menu|set_as_windows_menu_for_nsapp", local},
    {"plugin:menu|set_checked", local},
    {"plugin:menu|set_enabled", local},
    {"plugin:menu|set_icon", local},
    {"plugin:menu|set_text", local},
    {"plugin:menu|text", local},
    {"plugin:notification|batch", local},
    {"plugin:notification|cancel", local},
    {"plugin:notification|check_permissions", local},
    {"plugin:notification|create_channel", local},
    {"plugin:notification|delete_channel", local},
    {"plugin:notification|get_active", local},
    {"plugin:notification|get_pending", local},
    {"plugin:notification|is_permission_granted", local},
    {"plugin:notification|list_channels", local},
    {"plugin:notification|notify", local_and_web},
    {"plugin:notification|permission_state", local},
    {"plugin:notification|register_action_types", local},
    {"plugin:notification|register_listener", local},
    {"plugin:notification|remove_active", local},
    {"plugin:notification|request_permission", local_and_web},
    {"plugin:notification|show", local},
    {"plugin:opener|open_url", local_and_web},
    {"plugin:opener|reveal_item_in_dir", local},
    {"plugin:path|basename", local},
    {"plugin:path|dirname", local},
    {"plugin:path|extname", local},
    {"plugin:path|is_absolute", local},
    {"plugin:path|join", local},
    {"plugin:path|normalize", local},
    {"plugin:path|resolve", local},
    {"plugin:path|resolve_directory", local},
    {"plugin:resources|close", local},
    {"plugin:tray|get_by_id", local},
    {"plugin:tray|new", local},
    {"plugin:tray|remove_by_id", local},
    {"plugin:tray|set_icon", local},
    {"plugin:tray|set_icon_as_template", local},
    {"plugin:tray|set_icon_with_as_template", local},
    {"plugin:tray|set_menu", local},
    {"plugin:tray|set_show_menu_on_left_click", local},
    {"plugin:tray|set_temp_dir_path", local},
    {"plugin:tray|set_title", local},
    {"plugin:tray|set_tooltip", local},
    {"plugin:tray|set_visible", local},
    {"plugin:webview|get_all_webviews", local},
    {"plugin:webview|internal_toggle_devtools", local},
    {"plugin:webview|webview_position", local},
    {"plugin:webview|webview_size", local},
    {"plugin:window|activity_name", local},
    {"plugin:window|available_monitors", local},
    {"plugin:window|current_monitor", local},
    {"plugin:window|cursor_position", local},
    {"plugin:window|get_all_windows", local},
    {"plugin:window|inner_position", local},
    {"plugin:window|inner_size", local},
    {"plugin:window|internal_toggle_maximize", local},
    {"plugin:window|is_always_on_top", local},
    {"plugin:window|is_closable", local},
    {"plugin:window|is_decorated", local},
    {"plugin:window|is_enabled", local},
    {"plugin:window|is_focused", local},
    {"plugin:window|is_fullscreen", local},
    {"plugin:window|is_maximizable", local},
    {"plugin:window|is_maximized", local},
    {"plugin:window|is_minimizable", local},
    {"plugin:window|is_minimized", local},
    {"plugin:window|is_resizable", local},
    {"plugin:window|is_visible", local},
    {"plugin:window|monitor_from_point", local},
    {"plugin:window|outer_position", local},
    {"plugin:window|outer_size", local},
    {"plugin:window|primary_monitor", local},
    {"plugin:window|scale_factor", local},
    {"plugin:window|scene_identifier", local},
    {"plugin:window|theme", local},
    {"plugin:window|title", local},
};
static_assert(std::ranges::adjacent_find(allowed, std::ranges::greater_equal{}, &CommandEntries::command) ==
              std::ranges::end(allowed));

constexpr std::string_view opener_urls[] = {
    R"({"url":"mailto:*"})",
    R"({"url":"tel:*"})",
    R"({"url":"http://*"})",
    R"({"url":"https://*"})",
};
constexpr ModuleScope module_scopes[] = {
    {"opener", {opener_urls, {}}},
};

}  // namespace

constinit const std::span<const Grant> grants = grant_list;
constinit const GrantTable grant_table{allowed, {}, {}, module_scopes};

const Scope* module_scope(const GrantTable& table, std::string_view manifest) {
  auto found = std::ranges::find(table.module_scopes, manifest, &ModuleScope::manifest);
  return found == table.module_scopes.end() ? nullptr : &found->scope;
}

}  // namespace zorvo::context
