/*
 * Rebuilds the engine's context menu in place. It keeps only the items whose stock action is in
 * `kept_actions`, in their order, and can put an "Open Link" item first that carries the link's
 * address as its parameter. Runs of separators collapse to one, placed only between two kept
 * items, so none leads or trails. It returns whether anything is left.
 */
#include "platform/gtk/context_menu.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace zorvo::gtk {
namespace {

constexpr std::array kept_actions{
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,       WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,                 WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,           WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

}  // namespace

bool trim_context_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit, GAction* open_link) {
  // Items in their order, each held here until the menu holds it, with a separator wherever the engine had one
  // between two that stay.
  std::vector<WebKitContextMenuItem*> kept;
  // Set when a separator follows a kept item, and spent by the next kept item. For example, [Copy,
  // sep, Back, sep, Paste] becomes Copy, separator, Paste, because Back is dropped and the flag
  // simply stays set.
  bool separated = false;
  if (webkit_hit_test_result_context_is_link(hit))
    kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(webkit_context_menu_item_new_from_gaction(
        open_link, "Open Link", g_variant_new_string(webkit_hit_test_result_get_link_uri(hit))))));
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (webkit_context_menu_item_is_separator(item)) {
      separated = !kept.empty();
      continue;
    }
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (std::ranges::find(kept_actions, action) == kept_actions.end()) continue;
    // The new items start floating, so ref_sink makes them owned here. Engine items get an extra
    // ref because remove_all below drops the menu's reference, which could otherwise be their
    // last.
    if (std::exchange(separated, false)) kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(webkit_context_menu_item_new_separator())));
    kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    webkit_context_menu_append(menu, item);
    // The menu now holds its own reference, so the one taken above is released.
    g_object_unref(item);
  }
  return !kept.empty();
}

}  // namespace zorvo::gtk
