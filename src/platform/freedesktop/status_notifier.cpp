/*
 * Publishes a tray icon as a StatusNotifierItem on the session bus and its menu through a dbusmenu
 * server, from one heap-allocated Item that every GLib callback here gets as its user data.
 * create_status_notifier builds the pixmaps, registers the item object, exports the menu, owns a
 * bus name, then watches for watchers. When a watcher appears the item registers with it and reads
 * whether a host is registered, and it reads that again on every watcher signal. Host calls and
 * menu choices reach the icon's handlers through call_method and on_chosen. Any activation token a
 * host supplies is held until the next activation or menu choice takes it.
 */
#include "platform/freedesktop/status_notifier.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/freedesktop/activation_token.h"
#include "image/badge_mark.h"
#include "platform/freedesktop/glib.h"

namespace zorvo::freedesktop {

using platform::MenuItem;
using platform::TrayEvent;
using platform::TrayIcon;
namespace {

// Fixed object paths: a second Item in the same process would collide with the first on
// registration.
constexpr char item_path[] = "/StatusNotifierItem";
constexpr char menu_path[] = "/MenuBar";
constexpr char item_interface[] = "org.kde.StatusNotifierItem";
constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";
// Key of the GObject data that carries each dbusmenu entry's platform id back to on_chosen.
constexpr char menu_item_id_key[] = "zorvo-menu-item-id";

// What hosts read of the item; only the overlay changes, with its signal.
constexpr char item_xml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <signal name="NewOverlayIcon"/>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

// Holds every D-Bus handle and callback target of one exported item; the handles are released only
// in the destructor.
class Item final : public platform::Tray {
 public:
  ~Item() override;
  // on_watcher, on_host_registered and on_watcher_gone keep this up to date.
  bool on_desktop() const override { return host; }
  void show_mark(bool marked) override;

  TrayIcon icon;
  ActivationHandler on_activation;
  // What the host handed over for the next activation or menu choice.
  std::string token;
  std::string bus_name;
  GObjectPtr<GDBusConnection> connection;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint name_owner = 0;
  guint watcher_watch = 0;
  guint host_signals = 0;
  // A watcher is there and says a host shows its items.
  bool host = false;
  // Passed to every watcher Get call, so cancelling it in the destructor stops answers from
  // reaching a freed Item.
  GCancellable* asking = g_cancellable_new();  // the watcher's answers on their way
  // Built once, from the icon at creation, and shared with each IconPixmap read.
  GVariant* pixmap = nullptr;
  GVariant* mark = nullptr;  // the overlay while marked
  bool marked = false;
  DbusmenuServer* menu = nullptr;
  // Each entry keeps the reference from dbusmenu_menuitem_new, released here once its handlers are
  // disconnected.
  std::vector<DbusmenuMenuitem*> entries;  // referenced, to take our handlers off them
};

// Hosts, menus and watchers that call later find nothing: every handler
// that points here goes first.
Item::~Item() {
  // Cancel comes first, so any pending on_host_registered sees G_IO_ERROR_CANCELLED and returns
  // without touching this object.
  g_cancellable_cancel(asking);
  g_object_unref(asking);
  if (host_signals) g_dbus_connection_signal_unsubscribe(connection.get(), host_signals);
  if (watcher_watch) g_bus_unwatch_name(watcher_watch);
  if (name_owner) g_bus_unown_name(name_owner);
  if (registration) g_dbus_connection_unregister_object(connection.get(), registration);
  for (DbusmenuMenuitem* entry : entries) {
    g_signal_handlers_disconnect_by_data(entry, this);
    g_object_unref(entry);
  }
  if (menu) g_object_unref(menu);
  if (pixmap) g_variant_unref(pixmap);
  if (mark) g_variant_unref(mark);
  if (node) g_dbus_node_info_unref(node);
}

// Every size of the icon, smallest first, for hosts that draw it without
// the icon theme. Hosts want ARGB32 in network byte order: A, R, G, B for
// each pixel.
GVariant* pixmap_of(const TrayIcon& icon) {
  // The main image is added to the other sizes, and a stable sort on width orders them, so equal
  // widths keep their given order.
  std::vector<platform::TrayImage> images = icon.other_sizes;
  images.push_back({icon.rgba, icon.width, icon.height});
  std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const platform::TrayImage& image : images) {
    // Empty images are skipped, so an icon with no pixels gives an empty array instead of a
    // zero-sized entry.
    if (image.rgba.empty()) continue;
    std::vector<std::uint8_t> argb(image.rgba.size());
    // Rotates each RGBA quad to ARGB, so bytes 10, 20, 30, 255 become 255, 10, 20, 30; trailing
    // bytes short of a full pixel stay zero.
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
      argb[i] = image.rgba[i + 3];
      argb[i + 1] = image.rgba[i];
      argb[i + 2] = image.rgba[i + 1];
      argb[i + 3] = image.rgba[i + 2];
    }
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // Sinks the floating result, so the caller owns one full reference.
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// Answers each property read from the item's current state; only OverlayIconPixmap depends on
// state that changes after creation.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer data) {
  auto* item = static_cast<Item*>(data);
  std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string("zorvo-desktop");
  if (property == "Title") return g_variant_new_string(item->icon.tooltip.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconName") return g_variant_new_string(item->icon.theme_name.c_str());
  // The item keeps its own pixmap, and the caller receives a new reference to release.
  if (property == "IconPixmap") return g_variant_ref(item->pixmap);
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(menu_path);
  if (property == "OverlayIconName") return g_variant_new_string("");
  if (property == "OverlayIconPixmap")
    return item->marked ? g_variant_ref(item->mark) : g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  // ToolTip: icon name, icon pixmaps, title, description.
  return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                       item->icon.tooltip.c_str(), "");
}

void call_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<Item*>(data);
  std::string_view method = name;
  // Stores the host's token if is_activation_token accepts it, otherwise clears it, so a malformed
  // token never reaches on_activation.
  if (method == "ProvideXdgActivationToken") {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    item->token = is_activation_token(token) ? token : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // Stays empty for a method that none of the checks below match; the call is still answered with
  // an empty reply.
  std::optional<TrayEvent::Button> button;
  // Hosts call Activate on a left click and open the menu themselves on a
  // right one.
  if (method == "Activate") button = TrayEvent::Button::left;
  if (method == "SecondaryActivate") button = TrayEvent::Button::middle;
  if (method == "ContextMenu") button = TrayEvent::Button::right;
  // The host's token is for the activation that follows it.
  if (method == "Activate" && item->on_activation) item->on_activation(std::exchange(item->token, {}), 0);
  if (button && item->icon.on_icon)
    item->icon.on_icon(TrayEvent{TrayEvent::Kind::click, *button, TrayEvent::ButtonState::up});
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The badge's mark as an overlay, drawn at the icon's size over nothing.
GVariant* mark_of(const TrayIcon& icon) {
  // resize zero-fills the pixels, so the mark is drawn over a fully transparent canvas of the
  // icon's size.
  TrayIcon mark;
  mark.rgba.resize(icon.rgba.size());
  mark.width = icon.width;
  mark.height = icon.height;
  image::draw_badge_mark(mark.rgba, mark.width, mark.height);
  // The mark has no other sizes, so the overlay holds a single image, or none if the icon had no
  // pixels.
  return pixmap_of(mark);
}

// Method calls and property reads are handled; no property is writable, so the set slot stays
// null.
const GDBusInterfaceVTable item_vtable = {call_method, get_property, nullptr, {}};

void on_chosen(DbusmenuMenuitem* menu_item, guint timestamp, gpointer data) {
  auto* item = static_cast<Item*>(data);
  // The id string attached in export_menu, freed with the entry.
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(menu_item), menu_item_id_key));
  // Unlike Activate, a menu choice passes the click time the menu supplied along with any waiting
  // token.
  if (item->on_activation) item->on_activation(std::exchange(item->token, {}), timestamp);
  if (item->icon.on_menu) item->icon.on_menu(id);
}

// Builds a flat menu, one child per platform menu item in order, each carrying its id and
// connected to on_chosen with the item.
void export_menu(Item* item) {
  item->menu = dbusmenu_server_new(menu_path);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const MenuItem& entry : item->icon.menu) {
    DbusmenuMenuitem* child = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    dbusmenu_menuitem_property_set_bool(child, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    g_object_set_data_full(G_OBJECT(child), menu_item_id_key, g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_chosen), item);
    dbusmenu_menuitem_child_append(root, child);
    item->entries.push_back(child);
  }
  dbusmenu_server_set_root(item->menu, root);
  // The root's own reference is dropped once it has been handed to the server.
  g_object_unref(root);
}

void on_host_registered(GObject* connection, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
  // Checked before the user data is used, since a cancelled call means the destructor has run.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the item is gone
  auto* item = static_cast<Item*>(data);
  g_autoptr(GVariant) value = nullptr;
  if (reply != nullptr) g_variant_get(reply, "(v)", &value);
  // Anything other than a boolean true, including a failed call, counts as no host.
  item->host = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
}

// Watchers differ in when they signal a host coming or going, and send no
// change of the property: it is read again on every signal.
void ask_for_host(Item* item) {
  // Reads the watcher's IsStatusNotifierHostRegistered property asynchronously; on_host_registered
  // stores the answer in host.
  g_dbus_connection_call(item->connection.get(), watcher_name, "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, item->asking, on_host_registered, item);
}

void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    gpointer item) {
  // Any signal from the watcher prompts a fresh read, whatever its member.
  ask_for_host(static_cast<Item*>(item));
}

// Every watcher that appears, the first one included, learns of the item.
void on_watcher(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
  auto* item = static_cast<Item*>(data);
  // Sent to the watcher's unique owner name with the item's bus name, without waiting for a reply.
  g_dbus_connection_call(connection, owner, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
  ask_for_host(item);
}

// Without a watcher no host can be known, so the item counts as off the desktop until one appears.
void on_watcher_gone(GDBusConnection*, const gchar*, gpointer item) { static_cast<Item*>(item)->host = false; }

}  // namespace

void Item::show_mark(bool on) {
  // Repeating the current state sends nothing.
  if (on == marked) return;
  marked = on;
  // The signal carries no data: hosts read OverlayIconPixmap again, and get_property answers from
  // marked.
  g_dbus_connection_emit_signal(connection.get(), nullptr, item_path, item_interface, "NewOverlayIcon", nullptr,
                                nullptr);
}

Result<std::unique_ptr<platform::Tray>> create_status_notifier(TrayIcon icon, ActivationHandler on_activation) {
  // Computed in size_t, so a 22 by 22 icon must supply exactly 1936 bytes and large sizes cannot
  // overflow int.
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return Error{"the tray image's pixels do not match its size"};
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) return glib_error("no session bus for the tray icon", error);
  auto item = std::make_unique<Item>();
  item->connection.reset(connection);
  // Unique within the process, as hosts expect of an item's name.
  static unsigned items_made = 0;
  // For example org.kde.StatusNotifierItem-1234-1 for the first item of process 1234.
  item->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++items_made);
  item->icon = std::move(icon);
  item->on_activation = std::move(on_activation);
  item->pixmap = pixmap_of(item->icon);
  item->mark = mark_of(item->icon);
  item->node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  item->registration = g_dbus_connection_register_object(
      connection, item_path, g_dbus_node_info_lookup_interface(item->node, item_interface), &item_vtable, item.get(),
      nullptr, &error);
  // Returning here destroys the item, whose destructor releases only the handles set so far.
  if (!item->registration) return glib_error("cannot export the tray icon", error);
  export_menu(item.get());
  item->name_owner = g_bus_own_name_on_connection(connection, item->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  nullptr, nullptr, nullptr, nullptr);
  // Both stop when the item goes, before it is destroyed.
  item->host_signals = g_dbus_connection_signal_subscribe(connection, watcher_name, watcher_name, nullptr,
                                                          "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          on_host_signal, item.get(), nullptr);
  // The name watch fires on_watcher when a watcher is already present, so registration does not
  // depend on one appearing later.
  item->watcher_watch = g_bus_watch_name_on_connection(connection, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       on_watcher, on_watcher_gone, item.get(), nullptr);
  return std::unique_ptr<platform::Tray>(std::move(item));
}

}  // namespace zorvo::freedesktop
