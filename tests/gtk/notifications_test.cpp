// Web notifications through a stand-in desktop notification service on the
// test's session bus.
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "platform/freedesktop/desktop_notifications.h"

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

using Answer = std::shared_ptr<std::optional<platform::NotificationPermission>>;

// The answer, which may come after the call returned; held apart so a late
// one never writes into a finished test.
Answer ask(const std::function<void(platform::Backend::PermissionAnswer)>& asking) {
  auto answer = std::make_shared<std::optional<platform::NotificationPermission>>();
  asking([answer](platform::NotificationPermission given) { *answer = given; });
  return answer;
}

std::optional<platform::NotificationPermission> permission(Backend& backend) {
  Answer answer = ask([&](auto done) { backend.notification_permission(std::move(done)); });
  wait_for([&] { return answer->has_value(); });
  return *answer;
}

TEST(Notifications, PermissionFollowsWhetherTheServiceIsThere) {
  Backend& backend = unstarted_backend();
  StandInService service;
  EXPECT_EQ(permission(backend), platform::NotificationPermission::denied);
  service.own();
  EXPECT_EQ(permission(backend), platform::NotificationPermission::granted);
  service.leave();
  EXPECT_TRUE(wait_for([&] { return permission(backend) == platform::NotificationPermission::denied; }));
}

// A bus connection whose other end reads every message and answers none, as
// a frozen bus daemon does.
class FrozenBus {
 public:
  FrozenBus() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    g_autofree char* guid = g_dbus_generate_guid();
    connect(ends[0], GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER), guid, &peer_);
    connect(ends[1], G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, &client_);
    EXPECT_TRUE(wait_for([&] { return peer_ != nullptr && client_ != nullptr; }));
    g_dbus_connection_add_filter(
        peer_, [](GDBusConnection*, GDBusMessage* message, gboolean, gpointer) -> GDBusMessage* {
          g_object_unref(message);
          return nullptr;
        },
        nullptr, nullptr);
  }
  ~FrozenBus() {
    for (GDBusConnection* connection : {client_, peer_}) {
      if (connection == nullptr) continue;
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }
  GDBusConnection* client() const { return client_; }

 private:
  static void connect(int fd, GDBusConnectionFlags flags, const char* guid, GDBusConnection** made) {
    g_autoptr(GSocket) socket = g_socket_new_from_fd(fd, nullptr);
    g_autoptr(GSocketConnection) stream = g_socket_connection_factory_create_connection(socket);
    g_dbus_connection_new(G_IO_STREAM(stream), guid, flags, nullptr, nullptr,
                          [](GObject*, GAsyncResult* result, gpointer out) {
                            *static_cast<GDBusConnection**>(out) = g_dbus_connection_new_finish(result, nullptr);
                          },
                          made);
  }
  GDBusConnection* peer_ = nullptr;
  GDBusConnection* client_ = nullptr;
};

TEST(Notifications, AFrozenBusHoldsUpOnlyThePermissionsAnswer) {
  FrozenBus bus;
  ASSERT_NE(bus.client(), nullptr);
  Answer answer = ask([&](auto done) { freedesktop::notification_permission(bus.client(), std::move(done)); });
  EXPECT_FALSE(answer->has_value()) << "the caller waited for the bus";
  ASSERT_TRUE(wait_for([&] { return answer->has_value(); }));
  EXPECT_EQ(*answer, platform::NotificationPermission::denied);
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
