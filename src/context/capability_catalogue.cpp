// The permission catalogue of the page-callable modules. Each module manifest
// pairs every command with an "allow-" and a "deny-" permission; the default
// sets name what the application grants. Identifiers are kept sorted so that
// a reader can binary-search them, and the asserts at the end hold us to it.
#include <algorithm>

#include "context/capabilities.h"

namespace zorvo::context {
namespace {

constexpr Permission allow(std::string_view identifier, const std::string_view& command) {
  return {identifier, Names(&command, 1), {}, {}};
}
constexpr Permission deny(std::string_view identifier, const std::string_view& command) {
  return {identifier, {}, Names(&command, 1), {}};
}

// The addresses the opener may hand to the system without a further scope.
constexpr std::string_view default_urls[] = {
    R"({"url":"mailto:*"})",
    R"({"url":"tel:*"})",
    R"({"url":"http://*"})",
    R"({"url":"https://*"})",
};

// core:app
constexpr std::string_view app_commands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "version", "vexil_version",
};
constexpr std::string_view app_default[] = {
    "allow-bundle-type", "allow-identifier", "allow-name", "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows", "allow-version",
    "allow-vexil-version",
};
constexpr Permission app_permissions[] = {
    allow("allow-app-hide", app_commands[0]),
    allow("allow-app-show", app_commands[1]),
    allow("allow-bundle-type", app_commands[2]),
    allow("allow-default-window-icon", app_commands[3]),
    allow("allow-fetch-data-store-identifiers", app_commands[4]),
    allow("allow-identifier", app_commands[5]),
    allow("allow-name", app_commands[6]),
    allow("allow-register-listener", app_commands[7]),
    allow("allow-remove-data-store", app_commands[8]),
    allow("allow-remove-listener", app_commands[9]),
    allow("allow-set-app-theme", app_commands[10]),
    allow("allow-set-dock-visibility", app_commands[11]),
    allow("allow-supports-multiple-windows", app_commands[12]),
    allow("allow-version", app_commands[13]),
    allow("allow-vexil-version", app_commands[14]),
    deny("deny-app-hide", app_commands[0]),
    deny("deny-app-show", app_commands[1]),
    deny("deny-bundle-type", app_commands[2]),
    deny("deny-default-window-icon", app_commands[3]),
    deny("deny-fetch-data-store-identifiers", app_commands[4]),
    deny("deny-identifier", app_commands[5]),
    deny("deny-name", app_commands[6]),
    deny("deny-register-listener", app_commands[7]),
    deny("deny-remove-data-store", app_commands[8]),
    deny("deny-remove-listener", app_commands[9]),
    deny("deny-set-app-theme", app_commands[10]),
    deny("deny-set-dock-visibility", app_commands[11]),
    deny("deny-supports-multiple-windows", app_commands[12]),
    deny("deny-version", app_commands[13]),
    deny("deny-vexil-version", app_commands[14]),
};

// core:event
constexpr std::string_view event_commands[] = {
    "emit", "emit_to", "listen", "unlisten",
};
constexpr std::string_view event_default[] = {
    "allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten",
};
constexpr Permission event_permissions[] = {
    allow("allow-emit", event_commands[0]),
    allow("allow-emit-to", event_commands[1]),
    allow("allow-listen", event_commands[2]),
    allow("allow-unlisten", event_commands[3]),
    deny("deny-emit", event_commands[0]),
    deny("deny-emit-to", event_commands[1]),
    deny("deny-listen", event_commands[2]),
    deny("deny-unlisten", event_commands[3]),
};

// core:image
constexpr std::string_view image_commands[] = {
    "from_bytes", "from_path", "new", "rgba", "size",
};
constexpr std::string_view image_default[] = {
    "allow-from-bytes", "allow-from-path", "allow-new", "allow-rgba", "allow-size",
};
constexpr Permission image_permissions[] = {
    allow("allow-from-bytes", image_commands[0]),
    allow("allow-from-path", image_commands[1]),
    allow("allow-new", image_commands[2]),
    allow("allow-rgba", image_commands[3]),
    allow("allow-size", image_commands[4]),
    deny("deny-from-bytes", image_commands[0]),
    deny("deny-from-path", image_commands[1]),
    deny("deny-new", image_commands[2]),
    deny("deny-rgba", image_commands[3]),
    deny("deny-size", image_commands[4]),
};

// core:menu
constexpr std::string_view menu_commands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
constexpr std::string_view menu_default[] = {
    "allow-append", "allow-create-default", "allow-get", "allow-insert", "allow-is-checked",
    "allow-is-enabled", "allow-items", "allow-new", "allow-popup", "allow-prepend", "allow-remove",
    "allow-remove-at", "allow-set-accelerator", "allow-set-as-app-menu",
    "allow-set-as-help-menu-for-nsapp", "allow-set-as-window-menu",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-checked", "allow-set-enabled",
    "allow-set-icon", "allow-set-text", "allow-text",
};
constexpr Permission menu_permissions[] = {
    allow("allow-append", menu_commands[0]),
    allow("allow-create-default", menu_commands[1]),
    allow("allow-get", menu_commands[2]),
    allow("allow-insert", menu_commands[3]),
    allow("allow-is-checked", menu_commands[4]),
    allow("allow-is-enabled", menu_commands[5]),
    allow("allow-items", menu_commands[6]),
    allow("allow-new", menu_commands[7]),
    allow("allow-popup", menu_commands[8]),
    allow("allow-prepend", menu_commands[9]),
    allow("allow-remove", menu_commands[10]),
    allow("allow-remove-at", menu_commands[11]),
    allow("allow-set-accelerator", menu_commands[12]),
    allow("allow-set-as-app-menu", menu_commands[13]),
    allow("allow-set-as-help-menu-for-nsapp", menu_commands[14]),
    allow("allow-set-as-window-menu", menu_commands[15]),
    allow("allow-set-as-windows-menu-for-nsapp", menu_commands[16]),
    allow("allow-set-checked", menu_commands[17]),
    allow("allow-set-enabled", menu_commands[18]),
    allow("allow-set-icon", menu_commands[19]),
    allow("allow-set-text", menu_commands[20]),
    allow("allow-text", menu_commands[21]),
    deny("deny-append", menu_commands[0]),
    deny("deny-create-default", menu_commands[1]),
    deny("deny-get", menu_commands[2]),
    deny("deny-insert", menu_commands[3]),
    deny("deny-is-checked", menu_commands[4]),
    deny("deny-is-enabled", menu_commands[5]),
    deny("deny-items", menu_commands[6]),
    deny("deny-new", menu_commands[7]),
    deny("deny-popup", menu_commands[8]),
    deny("deny-prepend", menu_commands[9]),
    deny("deny-remove", menu_commands[10]),
    deny("deny-remove-at", menu_commands[11]),
    deny("deny-set-accelerator", menu_commands[12]),
    deny("deny-set-as-app-menu", menu_commands[13]),
    deny("deny-set-as-help-menu-for-nsapp", menu_commands[14]),
    deny("deny-set-as-window-menu", menu_commands[15]),
    deny("deny-set-as-windows-menu-for-nsapp", menu_commands[16]),
    deny("deny-set-checked", menu_commands[17]),
    deny("deny-set-enabled", menu_commands[18]),
    deny("deny-set-icon", menu_commands[19]),
    deny("deny-set-text", menu_commands[20]),
    deny("deny-text", menu_commands[21]),
};

// core:path
constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
constexpr std::string_view path_default[] = {
    "allow-basename", "allow-dirname", "allow-extname", "allow-is-absolute", "allow-join",
    "allow-normalize", "allow-resolve", "allow-resolve-directory",
};
constexpr Permission path_permissions[] = {
    allow("allow-basename", path_commands[0]),
    allow("allow-dirname", path_commands[1]),
    allow("allow-extname", path_commands[2]),
    allow("allow-is-absolute", path_commands[3]),
    allow("allow-join", path_commands[4]),
    allow("allow-normalize", path_commands[5]),
    allow("allow-resolve", path_commands[6]),
    allow("allow-resolve-directory", path_commands[7]),
    deny("deny-basename", path_commands[0]),
    deny("deny-dirname", path_commands[1]),
    deny("deny-extname", path_commands[2]),
    deny("deny-is-absolute", path_commands[3]),
    deny("deny-join", path_commands[4]),
    deny("deny-normalize", path_commands[5]),
    deny("deny-resolve", path_commands[6]),
    deny("deny-resolve-directory", path_commands[7]),
};

// core:resources
constexpr std::string_view resources_commands[] = {
    "close",
};
constexpr std::string_view resources_default[] = {
    "allow-close",
};
constexpr Permission resources_permissions[] = {
    allow("allow-close", resources_commands[0]),
    deny("deny-close", resources_commands[0]),
};

// core:tray
constexpr std::string_view tray_commands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view tray_default[] = {
    "allow-get-by-id", "allow-new", "allow-remove-by-id", "allow-set-icon",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-menu",
    "allow-set-show-menu-on-left-click", "allow-set-temp-dir-path", "allow-set-title",
    "allow-set-tooltip", "allow-set-visible",
};
constexpr Permission tray_permissions[] = {
    allow("allow-get-by-id", tray_commands[0]),
    allow("allow-new", tray_commands[1]),
    allow("allow-remove-by-id", tray_commands[2]),
    allow("allow-set-icon", tray_commands[3]),
    allow("allow-set-icon-as-template", tray_commands[4]),
    allow("allow-set-icon-with-as-template", tray_commands[5]),
    allow("allow-set-menu", tray_commands[6]),
    allow("allow-set-show-menu-on-left-click", tray_commands[7]),
    allow("allow-set-temp-dir-path", tray_commands[8]),
    allow("allow-set-title", tray_commands[9]),
    allow("allow-set-tooltip", tray_commands[10]),
    allow("allow-set-visible", tray_commands[11]),
    deny("deny-get-by-id", tray_commands[0]),
    deny("deny-new", tray_commands[1]),
    deny("deny-remove-by-id", tray_commands[2]),
    deny("deny-set-icon", tray_commands[3]),
    deny("deny-set-icon-as-template", tray_commands[4]),
    deny("deny-set-icon-with-as-template", tray_commands[5]),
    deny("deny-set-menu", tray_commands[6]),
    deny("deny-set-show-menu-on-left-click", tray_commands[7]),
    deny("deny-set-temp-dir-path", tray_commands[8]),
    deny("deny-set-title", tray_commands[9]),
    deny("deny-set-tooltip", tray_commands[10]),
    deny("deny-set-visible", tray_commands[11]),
};

// core:webview
constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
    "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
    "webview_size",
};
constexpr std::string_view webview_default[] = {
    "allow-get-all-webviews", "allow-internal-toggle-devtools", "allow-webview-position",
    "allow-webview-size",
};
constexpr Permission webview_permissions[] = {
    allow("allow-clear-all-browsing-data", webview_commands[0]),
    allow("allow-create-webview", webview_commands[1]),
    allow("allow-create-webview-window", webview_commands[2]),
    allow("allow-get-all-webviews", webview_commands[3]),
    allow("allow-internal-toggle-devtools", webview_commands[4]),
    allow("allow-print", webview_commands[5]),
    allow("allow-reparent", webview_commands[6]),
    allow("allow-set-webview-auto-resize", webview_commands[7]),
    allow("allow-set-webview-background-color", webview_commands[8]),
    allow("allow-set-webview-focus", webview_commands[9]),
    allow("allow-set-webview-position", webview_commands[10]),
    allow("allow-set-webview-size", webview_commands[11]),
    allow("allow-set-webview-zoom", webview_commands[12]),
    allow("allow-webview-close", webview_commands[13]),
    allow("allow-webview-hide", webview_commands[14]),
    allow("allow-webview-position", webview_commands[15]),
    allow("allow-webview-show", webview_commands[16]),
    allow("allow-webview-size", webview_commands[17]),
    deny("deny-clear-all-browsing-data", webview_commands[0]),
    deny("deny-create-webview", webview_commands[1]),
    deny("deny-create-webview-window", webview_commands[2]),
    deny("deny-get-all-webviews", webview_commands[3]),
    deny("deny-internal-toggle-devtools", webview_commands[4]),
    deny("deny-print", webview_commands[5]),
    deny("deny-reparent", webview_commands[6]),
    deny("deny-set-webview-auto-resize", webview_commands[7]),
    deny("deny-set-webview-background-color", webview_commands[8]),
    deny("deny-set-webview-focus", webview_commands[9]),
    deny("deny-set-webview-position", webview_commands[10]),
    deny("deny-set-webview-size", webview_commands[11]),
    deny("deny-set-webview-zoom", webview_commands[12]),
    deny("deny-webview-close", webview_commands[13]),
    deny("deny-webview-hide", webview_commands[14]),
    deny("deny-webview-position", webview_commands[15]),
    deny("deny-webview-show", webview_commands[16]),
    deny("deny-webview-size", webview_commands[17]),
};

// core:window
constexpr std::string_view window_commands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen",
    "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable",
    "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
    "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
    "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
    "unminimize",
};
constexpr std::string_view window_default[] = {
    "allow-activity-name", "allow-available-monitors", "allow-current-monitor",
    "allow-cursor-position", "allow-get-all-windows", "allow-inner-position", "allow-inner-size",
    "allow-internal-toggle-maximize", "allow-is-always-on-top", "allow-is-closable",
    "allow-is-decorated", "allow-is-enabled", "allow-is-focused", "allow-is-fullscreen",
    "allow-is-maximizable", "allow-is-maximized", "allow-is-minimizable", "allow-is-minimized",
    "allow-is-resizable", "allow-is-visible", "allow-monitor-from-point", "allow-outer-position",
    "allow-outer-size", "allow-primary-monitor", "allow-scale-factor", "allow-scene-identifier",
    "allow-theme", "allow-title",
};
constexpr Permission window_permissions[] = {
    allow("allow-activity-name", window_commands[0]),
    allow("allow-available-monitors", window_commands[1]),
    allow("allow-center", window_commands[2]),
    allow("allow-close", window_commands[3]),
    allow("allow-create", window_commands[4]),
    allow("allow-current-monitor", window_commands[5]),
    allow("allow-cursor-position", window_commands[6]),
    allow("allow-destroy", window_commands[7]),
    allow("allow-get-all-windows", window_commands[8]),
    allow("allow-hide", window_commands[9]),
    allow("allow-inner-position", window_commands[10]),
    allow("allow-inner-size", window_commands[11]),
    allow("allow-internal-toggle-maximize", window_commands[12]),
    allow("allow-is-always-on-top", window_commands[13]),
    allow("allow-is-closable", window_commands[14]),
    allow("allow-is-decorated", window_commands[15]),
    allow("allow-is-enabled", window_commands[16]),
    allow("allow-is-focused", window_commands[17]),
    allow("allow-is-fullscreen", window_commands[18]),
    allow("allow-is-maximizable", window_commands[19]),
    allow("allow-is-maximized", window_commands[20]),
    allow("allow-is-minimizable", window_commands[21]),
    allow("allow-is-minimized", window_commands[22]),
    allow("allow-is-resizable", window_commands[23]),
    allow("allow-is-visible", window_commands[24]),
    allow("allow-maximize", window_commands[25]),
    allow("allow-minimize", window_commands[26]),
    allow("allow-monitor-from-point", window_commands[27]),
    allow("allow-outer-position", window_commands[28]),
    allow("allow-outer-size", window_commands[29]),
    allow("allow-primary-monitor", window_commands[30]),
    allow("allow-request-user-attention", window_commands[31]),
    allow("allow-scale-factor", window_commands[32]),
    allow("allow-scene-identifier", window_commands[33]),
    allow("allow-set-always-on-bottom", window_commands[34]),
    allow("allow-set-always-on-top", window_commands[35]),
    allow("allow-set-background-color", window_commands[36]),
    allow("allow-set-badge-count", window_commands[37]),
    allow("allow-set-badge-label", window_commands[38]),
    allow("allow-set-closable", window_commands[39]),
    allow("allow-set-content-protected", window_commands[40]),
    allow("allow-set-cursor-grab", window_commands[41]),
    allow("allow-set-cursor-icon", window_commands[42]),
    allow("allow-set-cursor-position", window_commands[43]),
    allow("allow-set-cursor-visible", window_commands[44]),
    allow("allow-set-decorations", window_commands[45]),
    allow("allow-set-effects", window_commands[46]),
    allow("allow-set-enabled", window_commands[47]),
    allow("allow-set-focus", window_commands[48]),
    allow("allow-set-focusable", window_commands[49]),
    allow("allow-set-fullscreen", window_commands[50]),
    allow("allow-set-icon", window_commands[51]),
    allow("allow-set-ignore-cursor-events", window_commands[52]),
    allow("allow-set-max-size", window_commands[53]),
    allow("allow-set-maximizable", window_commands[54]),
    allow("allow-set-min-size", window_commands[55]),
    allow("allow-set-minimizable", window_commands[56]),
    allow("allow-set-overlay-icon", window_commands[57]),
    allow("allow-set-position", window_commands[58]),
    allow("allow-set-progress-bar", window_commands[59]),
    allow("allow-set-resizable", window_commands[60]),
    allow("allow-set-shadow", window_commands[61]),
    allow("allow-set-simple-fullscreen", window_commands[62]),
    allow("allow-set-size", window_commands[63]),
    allow("allow-set-size-constraints", window_commands[64]),
    allow("allow-set-skip-taskbar", window_commands[65]),
    allow("allow-set-theme", window_commands[66]),
    allow("allow-set-title", window_commands[67]),
    allow("allow-set-title-bar-style", window_commands[68]),
    allow("allow-set-visible-on-all-workspaces", window_commands[69]),
    allow("allow-show", window_commands[70]),
    allow("allow-start-dragging", window_commands[71]),
    allow("allow-start-resize-dragging", window_commands[72]),
    allow("allow-theme", window_commands[73]),
    allow("allow-title", window_commands[74]),
    allow("allow-toggle-maximize", window_commands[75]),
    allow("allow-unmaximize", window_commands[76]),
    allow("allow-unminimize", window_commands[77]),
    deny("deny-activity-name", window_commands[0]),
    deny("deny-available-monitors", window_commands[1]),
    deny("deny-center", window_commands[2]),
    deny("deny-close", window_commands[3]),
    deny("deny-create", window_commands[4]),
    deny("deny-current-monitor", window_commands[5]),
    deny("deny-cursor-position", window_commands[6]),
    deny("deny-destroy", window_commands[7]),
    deny("deny-get-all-windows", window_commands[8]),
    deny("deny-hide", window_commands[9]),
    deny("deny-inner-position", window_commands[10]),
    deny("deny-inner-size", window_commands[11]),
    deny("deny-internal-toggle-maximize", window_commands[12]),
    deny("deny-is-always-on-top", window_commands[13]),
    deny("deny-is-closable", window_commands[14]),
    deny("deny-is-decorated", window_commands[15]),
    deny("deny-is-enabled", window_commands[16]),
    deny("deny-is-focused", window_commands[17]),
    deny("deny-is-fullscreen", window_commands[18]),
    deny("deny-is-maximizable", window_commands[19]),
    deny("deny-is-maximized", window_commands[20]),
    deny("deny-is-minimizable", window_commands[21]),
    deny("deny-is-minimized", window_commands[22]),
    deny("deny-is-resizable", window_commands[23]),
    deny("deny-is-visible", window_commands[24]),
    deny("deny-maximize", window_commands[25]),
    deny("deny-minimize", window_commands[26]),
    deny("deny-monitor-from-point", window_commands[27]),
    deny("deny-outer-position", window_commands[28]),
    deny("deny-outer-size", window_commands[29]),
    deny("deny-primary-monitor", window_commands[30]),
    deny("deny-request-user-attention", window_commands[31]),
    deny("deny-scale-factor", window_commands[32]),
    deny("deny-scene-identifier", window_commands[33]),
    deny("deny-set-always-on-bottom", window_commands[34]),
    deny("deny-set-always-on-top", window_commands[35]),
    deny("deny-set-background-color", window_commands[36]),
    deny("deny-set-badge-count", window_commands[37]),
    deny("deny-set-badge-label", window_commands[38]),
    deny("deny-set-closable", window_commands[39]),
    deny("deny-set-content-protected", window_commands[40]),
    deny("deny-set-cursor-grab", window_commands[41]),
    deny("deny-set-cursor-icon", window_commands[42]),
    deny("deny-set-cursor-position", window_commands[43]),
    deny("deny-set-cursor-visible", window_commands[44]),
    deny("deny-set-decorations", window_commands[45]),
    deny("deny-set-effects", window_commands[46]),
    deny("deny-set-enabled", window_commands[47]),
    deny("deny-set-focus", window_commands[48]),
    deny("deny-set-focusable", window_commands[49]),
    deny("deny-set-fullscreen", window_commands[50]),
    deny("deny-set-icon", window_commands[51]),
    deny("deny-set-ignore-cursor-events", window_commands[52]),
    deny("deny-set-max-size", window_commands[53]),
    deny("deny-set-maximizable", window_commands[54]),
    deny("deny-set-min-size", window_commands[55]),
    deny("deny-set-minimizable", window_commands[56]),
    deny("deny-set-overlay-icon", window_commands[57]),
    deny("deny-set-position", window_commands[58]),
    deny("deny-set-progress-bar", window_commands[59]),
    deny("deny-set-resizable", window_commands[60]),
    deny("deny-set-shadow", window_commands[61]),
    deny("deny-set-simple-fullscreen", window_commands[62]),
    deny("deny-set-size", window_commands[63]),
    deny("deny-set-size-constraints", window_commands[64]),
    deny("deny-set-skip-taskbar", window_commands[65]),
    deny("deny-set-theme", window_commands[66]),
    deny("deny-set-title", window_commands[67]),
    deny("deny-set-title-bar-style", window_commands[68]),
    deny("deny-set-visible-on-all-workspaces", window_commands[69]),
    deny("deny-show", window_commands[70]),
    deny("deny-start-dragging", window_commands[71]),
    deny("deny-start-resize-dragging", window_commands[72]),
    deny("deny-theme", window_commands[73]),
    deny("deny-title", window_commands[74]),
    deny("deny-toggle-maximize", window_commands[75]),
    deny("deny-unmaximize", window_commands[76]),
    deny("deny-unminimize", window_commands[77]),
};

// deep-link
constexpr std::string_view deep_link_commands[] = {
    "get_current", "is_registered", "register", "unregister",
};
constexpr std::string_view deep_link_default[] = {
    "allow-get-current",
};
constexpr Permission deep_link_permissions[] = {
    allow("allow-get-current", deep_link_commands[0]),
    allow("allow-is-registered", deep_link_commands[1]),
    allow("allow-register", deep_link_commands[2]),
    allow("allow-unregister", deep_link_commands[3]),
    deny("deny-get-current", deep_link_commands[0]),
    deny("deny-is-registered", deep_link_commands[1]),
    deny("deny-register", deep_link_commands[2]),
    deny("deny-unregister", deep_link_commands[3]),
};

// notification
constexpr std::string_view notification_commands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "request_permission", "show",
};
constexpr std::string_view notification_default[] = {
    "allow-batch", "allow-cancel", "allow-check-permissions", "allow-create-channel",
    "allow-delete-channel", "allow-get-active", "allow-get-pending", "allow-is-permission-granted",
    "allow-list-channels", "allow-notify", "allow-permission-state", "allow-register-action-types",
    "allow-register-listener", "allow-remove-active", "allow-request-permission", "allow-show",
};
constexpr Permission notification_permissions[] = {
    allow("allow-batch", notification_commands[0]),
    allow("allow-cancel", notification_commands[1]),
    allow("allow-check-permissions", notification_commands[2]),
    allow("allow-create-channel", notification_commands[3]),
    allow("allow-delete-channel", notification_commands[4]),
    allow("allow-get-active", notification_commands[5]),
    allow("allow-get-pending", notification_commands[6]),
    allow("allow-is-permission-granted", notification_commands[7]),
    allow("allow-list-channels", notification_commands[8]),
    allow("allow-notify", notification_commands[9]),
    allow("allow-permission-state", notification_commands[10]),
    allow("allow-register-action-types", notification_commands[11]),
    allow("allow-register-listener", notification_commands[12]),
    allow("allow-remove-active", notification_commands[13]),
    allow("allow-request-permission", notification_commands[14]),
    allow("allow-show", notification_commands[15]),
    deny("deny-batch", notification_commands[0]),
    deny("deny-cancel", notification_commands[1]),
    deny("deny-check-permissions", notification_commands[2]),
    deny("deny-create-channel", notification_commands[3]),
    deny("deny-delete-channel", notification_commands[4]),
    deny("deny-get-active", notification_commands[5]),
    deny("deny-get-pending", notification_commands[6]),
    deny("deny-is-permission-granted", notification_commands[7]),
    deny("deny-list-channels", notification_commands[8]),
    deny("deny-notify", notification_commands[9]),
    deny("deny-permission-state", notification_commands[10]),
    deny("deny-register-action-types", notification_commands[11]),
    deny("deny-register-listener", notification_commands[12]),
    deny("deny-remove-active", notification_commands[13]),
    deny("deny-request-permission", notification_commands[14]),
    deny("deny-show", notification_commands[15]),
};

// opener
constexpr std::string_view opener_commands[] = {
    "open_path", "open_url", "reveal_item_in_dir",
};
constexpr std::string_view opener_default[] = {
    "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls",
};
constexpr Permission opener_permissions[] = {
    {"allow-default-urls", {}, {}, {default_urls, {}}},
    allow("allow-open-path", opener_commands[0]),
    allow("allow-open-url", opener_commands[1]),
    allow("allow-reveal-item-in-dir", opener_commands[2]),
    deny("deny-open-path", opener_commands[0]),
    deny("deny-open-url", opener_commands[1]),
    deny("deny-reveal-item-in-dir", opener_commands[2]),
};

// core
constexpr std::string_view core_default[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};

constexpr Manifest manifests[] = {
    {"core", {"default", core_default}, {}},
    {"core:app", {"default", app_default}, app_permissions},
    {"core:event", {"default", event_default}, event_permissions},
    {"core:image", {"default", image_default}, image_permissions},
    {"core:menu", {"default", menu_default}, menu_permissions},
    {"core:path", {"default", path_default}, path_permissions},
    {"core:resources", {"default", resources_default}, resources_permissions},
    {"core:tray", {"default", tray_default}, tray_permissions},
    {"core:webview", {"default", webview_default}, webview_permissions},
    {"core:window", {"default", window_default}, window_permissions},
    {"deep-link", {"default", deep_link_default}, deep_link_permissions},
    {"notification", {"default", notification_default}, notification_permissions},
    {"opener", {"default", opener_default}, opener_permissions},
};

constexpr bool strictly_sorted(const auto& range, auto projection) {
  return std::ranges::adjacent_find(range, std::ranges::greater_equal{}, projection) == std::ranges::end(range);
}
static_assert(strictly_sorted(manifests, &Manifest::key));
static_assert(std::ranges::all_of(manifests, [](const Manifest& manifest) {
  return strictly_sorted(manifest.permissions, &Permission::identifier);
}));

}  // namespace

constinit const std::span<const Manifest> catalogue = manifests;

}  // namespace zorvo::context
