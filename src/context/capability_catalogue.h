// The permission catalogue of the page-callable modules, as declared: each
// module names its commands once, split into those its default set grants
// and the rest. The compiler expands that into the manifests, with an
// "allow-" and a "deny-" permission for every command ("allow-" and the
// command with "_" as "-": "allow-set-as-app-menu" allows set_as_app_menu).
//
// Kept in a header because the grant table is resolved from it while the
// program is built (grant_table.cpp); everything else reaches the catalogue
// through context::catalogue.
#pragma once

#include "context/capabilities.h"
#include "context/capability_expansion.h"

namespace zorvo::context::builtin {

// The addresses the opener may hand to the system without a further scope.
inline constexpr std::string_view default_urls[] = {
    R"({"url":"mailto:*"})",
    R"({"url":"tel:*"})",
    R"({"url":"http://*"})",
    R"({"url":"https://*"})",
};
// An opener permission with no commands and only an allow scope of default_urls.
// expansion::permissions copies it into the opener manifest and sorts it among the command
// permissions. set_members adds it to the default set after the granted commands, so
// "opener:default" reaches it. When a grant reaches it, reach records it as the opener's module
// scope rather than as commands. resolve throws if grants reach two scoped permissions of one
// module.
inline constexpr Permission opener_scoped[] = {
    {"allow-default-urls", {}, {}, {default_urls, {}}},
};

// The only members of the "core" module's default set, which has no commands of its own;
// set_members puts includes first. reach follows each into that manifest's default set, so a grant
// of "core:default" reaches the granted commands of all nine. A reference that names no manifest
// stops the build.
inline constexpr std::string_view core_includes[] = {
    "core:path:default", "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// core:app
inline constexpr std::string_view app_granted[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
    "version", "vexil_version",
};
// Withheld commands still get allow- and deny- permissions but stay out of the default set, so
// "core:default" never reaches them. For core:app that is 2 × (8 + 7) = 30 permissions, and the
// default set holds only the 8 allow- permissions of app_granted.
inline constexpr std::string_view app_withheld[] = {
    "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
    "set_app_theme", "set_dock_visibility",
};

// core:event
inline constexpr std::string_view event_granted[] = {
    "emit", "emit_to", "listen", "unlisten",
};

// core:image
inline constexpr std::string_view image_granted[] = {
    "from_bytes", "from_path", "new", "rgba", "size",
};

// core:menu
inline constexpr std::string_view menu_granted[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text",
};

// core:path
inline constexpr std::string_view path_granted[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};

// core:resources
inline constexpr std::string_view resources_granted[] = {
    "close",
};

// core:tray
inline constexpr std::string_view tray_granted[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};

// core:webview
inline constexpr std::string_view webview_granted[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
// As with app_withheld, none of these reach a page through "core:default"; a grant has to name the
// allow- permission itself.
inline constexpr std::string_view webview_withheld[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show",
};

// core:window
inline constexpr std::string_view window_granted[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};
// The web grant in grant_table.cpp reaches set_badge_count only because it names
// "core:window:allow-set-badge-count" directly.
inline constexpr std::string_view window_withheld[] = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize",
};

// deep-link
inline constexpr std::string_view deep_link_granted[] = {
    "get_current",
};
// So "deep-link:default" in the local grant reaches get_current alone.
inline constexpr std::string_view deep_link_withheld[] = {
    "is_registered", "register", "unregister",
};

// notification
inline constexpr std::string_view notification_granted[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
    "register_listener", "remove_active", "request_permission", "show",
};

// opener
inline constexpr std::string_view opener_granted[] = {
    "open_url", "reveal_item_in_dir",
};
// Opener totals: 2 × (2 + 1) + 1 scoped = 7 permissions, and a default set of 3: allow-open-url,
// allow-reveal-item-in-dir and allow-default-urls. Within one module, a command listed twice, or
// in both lists, gives equal identifiers and fails the strictly-sorted assert in
// capability_catalogue.cpp. So does a command that differs from another only by "_" against "-".
inline constexpr std::string_view opener_withheld[] = {
    "open_path",
};
// Key, granted commands, the other commands, scope permissions, included sets.
inline constexpr expansion::ModuleDeclaration modules[] = {
    {"core", {}, {}, {}, core_includes},
    {"core:app", app_granted, app_withheld, {}, {}},
    {"core:event", event_granted, {}, {}, {}},
    {"core:image", image_granted, {}, {}, {}},
    {"core:menu", menu_granted, {}, {}, {}},
    {"core:path", path_granted, {}, {}, {}},
    {"core:resources", resources_granted, {}, {}, {}},
    {"core:tray", tray_granted, {}, {}, {}},
    {"core:webview", webview_granted, webview_withheld, {}, {}},
    {"core:window", window_granted, window_withheld, {}, {}},
    {"deep-link", deep_link_granted, deep_link_withheld, {}, {}},
    {"notification", notification_granted, {}, {}, {}},
    {"opener", opener_granted, opener_withheld, opener_scoped, {}},
};

// Frozen first so that the identifiers held by the Permission entries point into constant data.
// permissions slices this text in the order identifier_text wrote it. Both must therefore walk the
// modules the same way: granted before withheld, allow before deny.
inline constexpr auto identifiers = expansion::frozen<[] { return expansion::identifier_text(modules); }>;
inline constexpr auto permissions =
    expansion::frozen<[] { return expansion::permissions(modules, expansion::view(identifiers)); }>;
// Finds each granted command's allow- permission by its first allowed command. Deny- and scoped
// permissions allow no commands, so they never match.
inline constexpr auto set_members = expansion::frozen<[] { return expansion::set_members(modules, permissions); }>;
// Cuts permissions and set_members into per-module slices with the same counts the earlier steps
// used. capability_catalogue.cpp asserts the keys are strictly sorted, so modules must stay in key
// order; "core" sorts before "core:app" because it is a prefix of it.
inline constexpr auto manifests =
    expansion::frozen<[] { return expansion::manifests(modules, permissions, set_members); }>;

}  // namespace zorvo::context::builtin
