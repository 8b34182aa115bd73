// Web notifications through a stand-in desktop notification service on the
// test's session bus.
#include <string>
#include <vector>

#include "backend_fixture.h"

namespace zorvo::gtk::testing {
namespace {

constexpr char service_name[] = "org.freedesktop.Notifications";
constexpr char service_xml[] = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
</interface></node>)";

// Owns the service's name on a bus connection of its own, like a real
// notification daemon, and records each Notify call as printed GVariant text.
class StandInService {
 public:
  StandInService() {
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(service_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          g_autofree char* printed = g_variant_print(parameters, TRUE);
          static_cast<StandInService*>(self)->notified.emplace_back(printed);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
  }
  ~StandInService() {
    leave();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  void own() {
    owner_ = g_bus_own_name_on_connection(connection_, service_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          [](GDBusConnection*, const char*, gpointer owned) { *static_cast<bool*>(owned) = true; },
                                          nullptr, &owned_, nullptr);
    ASSERT_TRUE(wait_for([&] { return owned_; }));
  }
  void leave() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    owner_ = 0;
  }

  std::vector<std::string> notified;

 private:
  GDBusConnection* connection_;
  guint owner_ = 0;
  bool owned_ = false;
};

Backend& unstarted_backend() {
  static char program[] = "zorvo-gtk-tests";
  static char* argv[] = {program, nullptr};
  static Backend backend(1, argv);
  return backend;
}

TEST(Notifications, PermissionFollowsWhetherTheServiceIsThere) {
  Backend& backend = unstarted_backend();
  StandInService service;
  EXPECT_EQ(backend.notification_permission(), platform::NotificationPermission::denied);
  service.own();
  EXPECT_EQ(backend.notification_permission(), platform::NotificationPermission::granted);
  service.leave();
  EXPECT_TRUE(wait_for([&] { return backend.notification_permission() == platform::NotificationPermission::denied; }));
}

TEST(Notifications, ShowSendsOneNotifyWithThePagesTexts) {
  Backend& backend = unstarted_backend();
  StandInService service;
  service.own();
  ASSERT_TRUE(backend.show_notification({"Hello", "It's \xff here", "https://example.invalid/icon.png"}).ok());
  ASSERT_TRUE(wait_for([&] { return !service.notified.empty(); }));
  EXPECT_EQ(service.notified,
            std::vector<std::string>{"('Zorvo', uint32 0, 'https://example.invalid/icon.png', 'Hello', "
                                     "\"It's \xef\xbf\xbd here\", @as [], @a{sv} {}, -1)"});
}

}  // namespace
}  // namespace zorvo::gtk::testing
