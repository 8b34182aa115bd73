// Runs inside a private session bus (see CMakeLists.txt); the test plays the
// tray host and its StatusNotifierWatcher.
#include "platform/freedesktop/status_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

using zorvo::platform::TrayEvent;
using zorvo::platform::TrayIcon;
using zorvo::freedesktop::create_status_notifier;

// The bus name of the process's `n`th item.
std::string item_name(int n = 1) {
  // The process id ties the name to this process, and `n` is the per-process sequence the tests
  // expect. The default 1 is what the first item is expected to take; the removal test expects a
  // later item to take 2 rather than reuse 1.
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

// Runs the default main context, where the item serves its calls.
bool spin_until(const std::function<bool()>& done, gint64 timeout_us = 5'000'000) {
  // `done` is checked before each iteration, so a condition that already holds returns at once
  // without running the loop. A predicate that is never true turns this into a fixed-length pump
  // of the loop. That is how the tests let queued messages arrive.
  for (gint64 end = g_get_monotonic_time() + timeout_us; !done();) {
    if (g_get_monotonic_time() > end) return false;
    // A non-blocking iteration followed by a 1 ms sleep keeps the deadline checked even when the
    // loop has nothing to dispatch. This matters while waiting for other connections to answer.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// A connection of its own, as another program on the bus has.
GDBusConnection* connect_bus() {
  // A fresh connection rather than the process's shared one gives the watcher and the host their
  // own unique names, so they are separate peers of the item. The message-bus flag makes the
  // connection register with the bus. Errors are passed as null and not reported.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

// Calls a method of the first item, or of `destination`, and runs the loop
// until the reply arrives; an error reply fails the test unless `error`
// takes it.
GVariant* call(GDBusConnection* connection, const char* path, const char* interface, const char* method,
               GVariant* parameters, std::string* error = nullptr, const std::string& destination = item_name()) {
  // The callback writes into this struct on the stack. The wait below keeps the frame alive until
  // `done` is set.
  struct Reply {
    GVariant* value = nullptr;
    std::string* error;
    bool done = false;
  } reply{nullptr, error};
  // The call is asynchronous, with a 5 s timeout, because the item answers on this same thread's
  // default context. Only the loop run below lets it reply.
  g_dbus_connection_call(
      connection, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* reply = static_cast<Reply*>(data);
        GError* error = nullptr;
        // On an error reply `value` stays null, so callers see null whether or not the error was
        // taken.
        reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error && reply->error) *reply->error = error->message;
        else if (error) ADD_FAILURE() << error->message;
        g_clear_error(&error);
        reply->done = true;
      },
      &reply);
  // A timeout fails the expectation and also returns null.
  EXPECT_TRUE(spin_until([&] { return reply.done; }));
  return reply.value;
}

// A stand-in org.kde.StatusNotifierWatcher that records registrations.
class Watcher {
 public:
  Watcher() : connection_(connect_bus()) {
    // The node info and vtable are static, so they are built once and shared by every Watcher. The
    // `this` passed at registration tells the handler which instance to record into.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          const gchar* service = nullptr;
          // "(&s)" borrows the string from `parameters`; push_back copies it into a std::string
          // before the invocation ends.
          g_variant_get(parameters, "(&s)", &service);
          static_cast<Watcher*>(data)->registered.push_back(service);
          // A null value sends an empty reply, since the method declares no out arguments.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // The object is exported before the name is requested, so an item that notices the name appear
    // can already call the method.
    g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    // No flags means an existing owner is not replaced. If the name is already held, the wait
    // below times out and the constructor's expectation fails.
    g_bus_own_name_on_connection(
        connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned_,
        nullptr);
    EXPECT_TRUE(spin_until([&] { return owned_; }));
  }
  // Closing the connection drops the watcher's name. The restart test relies on this to make each
  // watcher vanish before the next one appears.
  ~Watcher() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Service names in the order RegisterStatusNotifierItem calls arrived; duplicates are kept.
  std::vector<std::string> registered;

 private:
  GDBusConnection* connection_;
  bool owned_ = false;
};

struct Recorded {
  std::vector<std::string> chosen;
  std::vector<TrayEvent> clicks;
};

// Both callbacks capture `recorded` by reference, so it must outlive any tray built from this
// icon.
TrayIcon icon(Recorded& recorded) {
  TrayIcon icon;
  // Width times height times 4 bytes: 2 × 1 × 4 = 8, which the refused-icon case breaks by
  // dropping one byte.
  icon.rgba = {1, 2, 3, 4, 5, 6, 7, 8};  // two pixels: RGBA
  icon.width = 2;
  icon.height = 1;
  icon.tooltip = "Zorvo";
  icon.menu = {{"show", "Show Zorvo"}, {"quit", "Quit Zorvo"}};
  icon.on_menu = [&recorded](std::string_view id) { recorded.chosen.emplace_back(id); };
  icon.on_icon = [&recorded](const TrayEvent& event) { recorded.clicks.push_back(event); };
  return icon;
}

struct Layout {
  std::vector<std::string> labels;
  std::vector<gint32> ids;
};

// GetLayout with parent 0, depth -1 and no property filter asks for the whole tree from the root.
Layout menu_layout(GDBusConnection* host, const std::string& menu_path, const std::string& destination = item_name()) {
  Layout result;
  // The menu server takes the bus asynchronously, so its object may appear
  // a moment after the item has registered: ask again until it is there.
  GVariant* layout = nullptr;
  std::string error;
  // The predicate stops on success or on any error other than a missing object. Only the
  // not-yet-exported case is retried; the result is judged by `layout` afterwards.
  spin_until([&] {
    error.clear();
    layout = call(host, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error, destination);
    return layout != nullptr || error.find("Object does not exist") == std::string::npos;
  });
  if (!layout) {
    ADD_FAILURE() << error;
    return result;
  }
  GVariant* children = nullptr;
  // The reply is (revision, (id, properties, children)); only the children are kept, each a
  // variant boxing its own (i a{sv} av).
  g_variant_get(layout, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* child_properties = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &child_properties, nullptr);
    gchar* label = nullptr;
    g_variant_lookup(child_properties, "label", "s", &label);
    // A child without a label shows as "(none)", so a label comparison fails readably instead of
    // taking a null string.
    result.labels.push_back(label ? label : "(none)");
    result.ids.push_back(id);
    g_free(label);
    g_variant_unref(child_properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return result;
}

TEST(StatusNotifier, RegistersAndServesHost) {
  Watcher watcher;
  Recorded recorded;
  TrayIcon torn = icon(recorded);
  torn.rgba.pop_back();
  // 7 bytes cannot fill 2 × 1 pixels, so creation must fail. The next, valid icon must still
  // succeed afterwards.
  EXPECT_FALSE(create_status_notifier(std::move(torn))) << "pixels that do not fill the image";
  auto tray = create_status_notifier(icon(recorded));
  ASSERT_TRUE(tray) << "a refused icon leaves nothing behind";
  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{item_name()});

  GDBusConnection* host = connect_bus();
  GVariant* all = call(host, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_TRUE(all);
  GVariant* properties = g_variant_get_child_value(all, 0);
  // g_variant_print with type annotations quotes strings and marks empty arrays with their type.
  // The expected texts below are written in that form.
  auto property = [&](const char* name) {
    GVariant* value = g_variant_lookup_value(properties, name, nullptr);
    gchar* text = value ? g_variant_print(value, TRUE) : g_strdup("(missing)");
    std::string result = text;
    g_free(text);
    if (value) g_variant_unref(value);
    return result;
  };
  EXPECT_EQ(property("Category"), "'ApplicationStatus'");
  EXPECT_EQ(property("Title"), "'Zorvo'");
  EXPECT_EQ(property("Status"), "'Active'");
  EXPECT_EQ(property("ItemIsMenu"), "false");
  // Only the tooltip's third field, the title, carries the text; the icon name, pixmaps and body
  // stay empty.
  EXPECT_EQ(property("ToolTip"), "('', @a(iiay) [], 'Zorvo', '')");
  // ARGB in network byte order.
  EXPECT_EQ(property("IconPixmap"), "[(2, 1, [byte 0x04, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x07])]");
  std::string menu_path = property("Menu");
  ASSERT_EQ(menu_path.rfind("objectpath '", 0), 0u) << menu_path;
  // Drops the 12-character "objectpath '" prefix and the closing quote, so size - 13 characters
  // remain.
  menu_path = menu_path.substr(12, menu_path.size() - 13);
  g_variant_unref(properties);
  g_variant_unref(all);

  // The menu holds exactly the items, in order.
  const Layout layout = menu_layout(host, menu_path);
  EXPECT_EQ(layout.labels, (std::vector<std::string>{"Show Zorvo", "Quit Zorvo"}));
  ASSERT_EQ(layout.ids.size(), 2u);
  const std::vector<gint32>& ids = layout.ids;

  auto call_and_drop = [&](const char* path, const char* interface, const char* method, GVariant* parameters) {
    if (GVariant* reply = call(host, path, interface, method, parameters)) g_variant_unref(reply);
  };
  // The items are clicked in reverse order. Getting {"quit", "show"} therefore shows that each id
  // maps to its own entry rather than to a click count.
  for (gint32 id : {ids[1], ids[0]}) {
    call_and_drop(menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }
  EXPECT_TRUE(spin_until([&] { return recorded.chosen.size() == 2; }));
  EXPECT_EQ(recorded.chosen, (std::vector<std::string>{"quit", "show"}));

  // The clicks are counted right after the replies with no further waiting, so each on_icon call
  // must have happened before its reply came back. Activate, SecondaryActivate and ContextMenu
  // must map to left, middle and right, each a release.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"})
    call_and_drop("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 10, -5));
  call_and_drop("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll", g_variant_new("(is)", 1, "vertical"));
  ASSERT_EQ(recorded.clicks.size(), 3u) << "Scroll reaches no handler";
  const TrayEvent::Button buttons[] = {TrayEvent::Button::left, TrayEvent::Button::middle, TrayEvent::Button::right};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recorded.clicks[i].kind, TrayEvent::Kind::click);
    EXPECT_EQ(recorded.clicks[i].button, buttons[i]);
    EXPECT_EQ(recorded.clicks[i].state, TrayEvent::ButtonState::up);
  }
  g_object_unref(host);
}

// The host's token goes with the activation or menu choice that follows it,
// once; a menu choice also tells the time of the click.
TEST(StatusNotifier, HandsTheHostsTokenToWhatFollows) {
  Watcher watcher;
  std::vector<std::string> heard;
  TrayIcon themed;
  // The base image is 4 × 4 (64 bytes); the extra sizes are given as 9 then 1.
  themed.rgba = std::vector<std::uint8_t>(4 * 4 * 4, 0xff);
  themed.width = themed.height = 4;
  themed.other_sizes = {{std::vector<std::uint8_t>(9 * 9 * 4, 0xff), 9, 9}, {{1, 2, 3, 4}, 1, 1}};
  themed.theme_name = "ai.zorvo.desktop";
  themed.menu = {{"show", "Show Zorvo"}};
  themed.on_menu = [&](std::string_view id) { heard.push_back("menu " + std::string(id)); };
  themed.on_icon = [&](const TrayEvent&) { heard.emplace_back("icon"); };
  auto tray = create_status_notifier(std::move(themed), [&](std::string token, std::uint32_t time) {
    heard.push_back("token '" + token + "' " + std::to_string(time));
  });
  ASSERT_TRUE(tray);
  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
  GDBusConnection* host = connect_bus();
  auto property = [&](const char* name) {
    GVariant* reply = call(host, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  };
  GVariant* name = property("IconName");
  EXPECT_STREQ(g_variant_get_string(name, nullptr), "ai.zorvo.desktop");
  g_variant_unref(name);
  GVariant* pixmaps = property("IconPixmap");
  std::vector<std::pair<gint32, gsize>> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, height);
    sizes.emplace_back(width, g_variant_n_children(bytes));
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
  // The pixmaps come back ordered by size, 1, 4, 9, not in the order given. Each holds width ×
  // width × 4 bytes, for example 9 × 9 × 4 = 324.
  EXPECT_EQ(sizes, (std::vector<std::pair<gint32, gsize>>{{1, 4}, {4, 64}, {9, 324}}));

  auto send = [&](const char* path, const char* interface, const char* method, GVariant* parameters) {
    if (GVariant* reply = call(host, path, interface, method, parameters)) g_variant_unref(reply);
  };
  auto provide = [&](const char* token) {
    send("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
         g_variant_new("(s)", token));
  };
  auto activate = [&] {
    send("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
  };
  const Layout layout = menu_layout(host, "/MenuBar");
  ASSERT_EQ(layout.ids.size(), 1u);
  auto choose = [&](guint32 time) {
    send("/MenuBar", "com.canonical.dbusmenu", "Event",
         g_variant_new("(isvu)", layout.ids[0], "clicked", g_variant_new_int32(0), time));
  };
  // Each token is reported once, before the action that follows it. The first activation gets the
  // token verbatim with time 0; the second gets an empty token. The token with a newline is not
  // passed on, so the menu choice after it reports an empty token with its click time 777. The
  // last token goes with the final choice.
  provide("gnome-shell/Zorvo/1 with space_TIME77");
  activate();
  activate();
  provide("bad\ntoken");
  choose(777);
  provide("kwin-token");
  choose(0);
  // Eight entries: four actions, each preceded by its token report.
  ASSERT_TRUE(spin_until([&] { return heard.size() == 8; })) << heard.size();
  EXPECT_EQ(heard, (std::vector<std::string>{"token 'gnome-shell/Zorvo/1 with space_TIME77' 0", "icon",
                                             "token '' 0", "icon", "token '' 777", "menu show",
                                             "token 'kwin-token' 0", "menu show"}));
  g_object_unref(host);
}

TEST(StatusNotifier, RegistersWithEveryWatcherThatAppears) {
  Recorded recorded;
  auto tray = create_status_notifier(icon(recorded));
  ASSERT_TRUE(tray) << "no watcher yet is no error";
  // No watcher exists yet; the pause lets the item finish taking its name before the first watcher
  // appears.
  spin_until([] { return false; }, 200'000);  // lets the item settle on the bus
  for (int restart = 0; restart < 2; ++restart) {
    // Each watcher is destroyed at the end of its iteration, so the second is a fresh owner of the
    // watcher name. Each must receive exactly one registration.
    Watcher watcher;
    EXPECT_TRUE(spin_until([&] { return !watcher.registered.empty(); })) << "watcher " << restart;
    EXPECT_EQ(watcher.registered, std::vector<std::string>{item_name()});
  }
}

// Removing the tray takes the item, its menu and its name off the bus; a
// click already on its way reaches no handler, and a new item can follow.
TEST(StatusNotifier, RemovedTrayLeavesTheBusAndCallsNothing) {
  Recorded recorded;
  GDBusConnection* host = connect_bus();
  {
    Watcher watcher;
    auto tray = create_status_notifier(icon(recorded));
    ASSERT_TRUE(tray);
    ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
    const Layout layout = menu_layout(host, "/MenuBar");
    ASSERT_EQ(layout.ids.size(), 2u);

    // Sent, and not served: this process runs no loop until the tray is gone.
    g_dbus_connection_call(host, item_name().c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_call(host, item_name().c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", layout.ids[1], "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(host, nullptr, nullptr);
    g_usleep(200'000);
    // The tray is dropped while both calls are queued. The loop run after it then delivers them,
    // and neither handler may run.
    tray.value().reset();
    spin_until([] { return false; }, 500'000);
    EXPECT_TRUE(recorded.clicks.empty());
    EXPECT_TRUE(recorded.chosen.empty());
  }
  std::string error;
  // With the item gone, GetAll must come back as an error reply.
  EXPECT_FALSE(call(host, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error));
  EXPECT_FALSE(error.empty()) << "the item is still exported";
  // Asks the bus itself whether anyone still owns the removed item's name.
  GVariant* owned = call(host, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", item_name().c_str()), nullptr, "org.freedesktop.DBus");
  ASSERT_TRUE(owned);
  gboolean held = TRUE;
  g_variant_get(owned, "(b)", &held);
  EXPECT_FALSE(held) << "the bus name is still held";
  g_variant_unref(owned);

  {
    Watcher watcher;
    // A watcher appearing after the removal must hear from nobody.
    spin_until([] { return false; }, 300'000);
    EXPECT_TRUE(watcher.registered.empty()) << "a removed item registered with a new watcher";
    auto again = create_status_notifier(icon(recorded));
    ASSERT_TRUE(again);
    EXPECT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
    EXPECT_EQ(watcher.registered, std::vector<std::string>{item_name(2)});
    EXPECT_EQ(menu_layout(host, "/MenuBar", item_name(2)).labels,
              (std::vector<std::string>{"Show Zorvo", "Quit Zorvo"}));
  }
  g_object_unref(host);
}

TEST(StatusNotifier, FailsWithoutSessionBus) {
  zorvo::testing::ScratchDirectory empty("zorvo-no-bus-XXXXXX");
  // Pointing the runtime folder at an empty directory is expected to leave no session bus to find.
  // The error text must say so.
  g_setenv("XDG_RUNTIME_DIR", empty.string().c_str(), TRUE);
  Recorded recorded;
  auto status = create_status_notifier(icon(recorded));
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().text.find("session bus"), std::string::npos) << status.error().text;
}

}  // namespace
