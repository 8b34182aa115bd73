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
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="CloseNotification"><arg direction="in" type="u"/></method>
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
</interface></node>)";

// Owns the service's name on a bus connection of its own, like a real
// notification daemon, and records each Notify call as printed GVariant text
// (answered with ids from 1 on, or the one it replaces), each
// CloseNotification as "close <id>", and how often it was asked for its
// capabilities.
class StandInService {
 public:
  // Opens a second connection to the session bus rather than reusing the process's shared one, so
  // the service appears under a unique name of its own. The message-bus flag makes the connection
  // register with the bus daemon, which it needs before it can own a name.
  StandInService() {
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(service_xml, nullptr);
    // The table is static and shared by every instance. Each instance reaches its own fields
    // through the user data, which is `this` at registration. Calls are told apart by method name,
    // and any method other than the two checked falls through to the Notify branch.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<StandInService*>(data);
          if (g_str_equal(method, "GetCapabilities")) {
            ++self->capabilities_asked;
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            // The reply is built from `capabilities` as it stands at call time, so a test that
            // assigns it before its first Notify decides what the client sees.
            for (const auto& c : self->capabilities) g_variant_builder_add(&names, "s", c.c_str());
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
          }
          if (g_str_equal(method, "CloseNotification")) {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            self->notified.push_back("close " + std::to_string(id));
            return g_dbus_method_invocation_return_value(invocation, nullptr);
          }
          // Printed with type annotations, which is why the expected strings contain forms such as
          // "uint32 0" and "@as []" for an empty actions list.
          g_autofree char* printed = g_variant_print(parameters, TRUE);
          self->notified.emplace_back(printed);
          guint32 replaces = 0;
          // Child 1 of Notify's arguments is the replaced id. A nonzero one is returned unchanged
          // and last_id stays put. For example, Notify(replaces 0) gives 1, Notify(replaces 1)
          // gives 1 again, and the next new one gives 2.
          g_variant_get_child(parameters, 1, "u", &replaces);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", replaces ? replaces : ++self->last_id));
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
  }
  // The name is released before the connection closes, so the client sees the owner go before the
  // unique name disappears.
  ~StandInService() {
    leave();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // With DO_NOT_QUEUE, a name already held elsewhere fails at once instead of waiting in line. The
  // acquired callback only sets owned_, and the wait_for makes own() return only once it has, or
  // else fails the test.
  void own() {
    owner_ = g_bus_own_name_on_connection(connection_, service_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          [](GDBusConnection*, const char*, gpointer owned) { *static_cast<bool*>(owned) = true; },
                                          nullptr, &owned_, nullptr);
    ASSERT_TRUE(wait_for([&] { return owned_; }));
  }
  // Zeroing owner_ makes a second call, such as the destructor's after an explicit leave(), do
  // nothing.
  void leave() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    owner_ = 0;
  }

  // A null destination broadcasts the signal. Flushing makes sure it has left before the test goes
  // on to wait for reports. Its sender is this connection's unique name, which lets a test tell
  // signals of an old owner from those of the current one.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications", service_name, signal,
                                  parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // One entry per call, in the order received: printed Notify arguments or "close <id>".
  std::vector<std::string> notified;
  std::vector<std::string> capabilities{"actions", "body"};
  int capabilities_asked = 0;
  guint32 last_id = 0;

 private:
  GDBusConnection* connection_;
  guint owner_ = 0;
  bool owned_ = false;
};

// Built once, on first use, and shared by every test that calls this. argv is static because the
// Backend may keep pointers into it for as long as it lives.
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
  // The callback holds its own reference to the slot, so an answer that comes after the caller
  // dropped its copy still has somewhere to go.
  asking([answer](platform::NotificationPermission given) { *answer = given; });
  return answer;
}

std::optional<platform::NotificationPermission> permission(Backend& backend) {
  Answer answer = ask([&](auto done) { backend.notification_permission(std::move(done)); });
  // If the wait runs out, the returned optional is empty and the caller's comparison fails.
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
  // Polled, each poll asking afresh, because the name's loss reaches the backend only after some
  // bus traffic.
  EXPECT_TRUE(wait_for([&] { return permission(backend) == platform::NotificationPermission::denied; }));
}

// A bus connection whose other end reads every message and answers none, as
// a frozen bus daemon does.
class FrozenBus {
 public:
  FrozenBus() {
    int ends[2];
    // The two ends are made into connections that authenticate to each other. The server end needs
    // a fresh GUID, and both are built asynchronously, so the constructor waits until both
    // pointers are set.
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
    // Either pointer is null if its connection failed to come up, and is then skipped.
    for (GDBusConnection* connection : {client_, peer_}) {
      if (connection == nullptr) continue;
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }
  GDBusConnection* client() const { return client_; }

 private:
  // The result is written through `made` when the asynchronous setup finishes; it is null on
  // failure.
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
  // The answer must still be missing just after the call returns, so the caller was not blocked.
  // It must then arrive as denied even though the peer never replies.
  EXPECT_FALSE(answer->has_value()) << "the caller waited for the bus";
  ASSERT_TRUE(wait_for([&] { return answer->has_value(); }));
  EXPECT_EQ(*answer, platform::NotificationPermission::denied);
}

struct Reported {
  std::uint64_t id;
  platform::NotificationEvent event;
  std::string token;
  bool operator==(const Reported&) const = default;
};

class DesktopNotificationsTest : public ::testing::Test {
 protected:
  // The name is owned before DesktopNotifications is built on the shared session connection, so
  // the service is already there from the first call.
  void SetUp() override {
    service.own();
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    notifications = std::make_unique<freedesktop::DesktopNotifications>(
        bus, "ai.zorvo.desktop",
        [this](std::uint64_t id, platform::NotificationEvent event, std::string token) {
          reported.push_back({id, event, std::move(token)});
        });
  }
  void TearDown() override {
    // The notifications object is destroyed before the bus reference it was given is dropped.
    notifications.reset();
    g_object_unref(bus);
  }
  // What became of the notification, once the service answered.
  using Outcome = std::shared_ptr<std::optional<Status>>;
  Outcome send(std::uint64_t id, std::string title, std::string body = "", std::uint64_t replaces = 0) {
    auto outcome = std::make_shared<std::optional<Status>>();
    // The fourth field is the escaped body. The capability test shows it is the one sent once the
    // service lists "body-markup".
    notifications->show({id, title, body, "escaped:" + body, replaces},
                        [outcome](Status shown) { *outcome = std::move(shown); });
    return outcome;
  }
  void show(std::uint64_t id, std::string title, std::string body = "", std::uint64_t replaces = 0) {
    const Outcome outcome = send(id, std::move(title), std::move(body), replaces);
    ASSERT_TRUE(wait_for([&] { return outcome->has_value(); }));
    // An ASSERT here returns only from this helper, so the calling test goes on after a failed
    // show.
    ASSERT_TRUE(outcome->value().ok()) << outcome->value().error().text;
  }

  StandInService service;
  GDBusConnection* bus = nullptr;
  std::unique_ptr<freedesktop::DesktopNotifications> notifications;
  std::vector<Reported> reported;
};

TEST_F(DesktopNotificationsTest, NotifyCarriesTheProgramsIconEntryAndActionsAsTheServiceCanShowThem) {
  const std::string hints = "{'desktop-entry': <'ai.zorvo.desktop'>}";
  const struct {
    std::vector<std::string> capabilities;
    std::string body, actions;
  } cases[] = {
      {{"actions", "body"}, "'<b>x</b>'", "['default', 'Open']"},
      {{"actions", "body", "body-markup"}, "'escaped:<b>x</b>'", "['default', 'Open']"},
      {{}, "'<b>x</b>'", "@as []"},
      {{"actions"}, "'<b>x</b>'", "['default', 'Open', 'open', 'Open']"},
  };
  // Each case a service of its own: capabilities are asked once of each.
  std::uint64_t id = 0;
  StandInService* current = &service;
  std::vector<std::unique_ptr<StandInService>> services;
  for (const auto& c : cases) {
    if (id > 0) {
      current->leave();
      // Each departure reports one close per earlier notification. With id 2, for example, this
      // waits for two reports, so the old owner's going is seen before a new owner appears.
      ASSERT_TRUE(wait_for([&] { return reported.size() == id; })) << "the owner's going was not seen";
      current = services.emplace_back(std::make_unique<StandInService>()).get();
      current->own();
    }
    current->capabilities = c.capabilities;
    show(++id, "T \xff", "<b>x</b>");
    // Title bytes that are not valid UTF-8 arrive with the replacement character in their place.
    // The body is sent raw unless "body-markup" is listed. The actions are ['default', 'Open']
    // with "actions" and "body", an extra 'open' pair without "body", and none without "actions".
    EXPECT_EQ(current->notified, std::vector<std::string>{"('Zorvo', uint32 0, 'ai.zorvo.desktop', 'T \xef\xbf\xbd', " +
                                                          c.body + ", " + c.actions + ", " + hints + ", -1)"});
  }
}

TEST_F(DesktopNotificationsTest, ClicksWithTheirTokenAndClosesAreReportedForOwnIdsOnly) {
  // App ids 5 and 6 receive service ids 1 and 2.
  show(5, "a", "");
  show(6, "b", "");
  using Event = platform::NotificationEvent;
  // Tracing the signals: the token for 1 and then "default" on 1 give {5, clicked, "token-1"}. Id
  // 99 is foreign and ignored. The unknown key on 2 is ignored. "open" on 2 gives {6, clicked,
  // ""}, as 2 had no token. The repeated close of 1 is reported once.
  service.emit("ActivationToken", g_variant_new("(us)", 1u, "token-1"));
  service.emit("ActivationToken", g_variant_new("(us)", 99u, "foreign"));
  service.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  service.emit("ActionInvoked", g_variant_new("(us)", 2u, "some-other-key"));
  service.emit("ActionInvoked", g_variant_new("(us)", 99u, "default"));
  service.emit("ActionInvoked", g_variant_new("(us)", 2u, "open"));
  service.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
  service.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
  service.emit("NotificationClosed", g_variant_new("(uu)", 99u, 2u));
  const std::vector<Reported> expected = {{5, Event::clicked, "token-1"}, {6, Event::clicked, ""}, {5, Event::closed, ""}};
  ASSERT_TRUE(wait_for([&] { return reported.size() >= expected.size(); }));
  // The predicate never holds, so this just waits out its limit, letting any extra late report
  // arrive and show up in the comparison.
  wait_for([] { return false; }, 200);
  EXPECT_EQ(reported, expected);
}

TEST_F(DesktopNotificationsTest, CloseAndReplaceUseTheServicesIds) {
  show(1, "first", "");
  show(2, "second", "", 1);
  EXPECT_EQ(service.notified.back(), "('Zorvo', uint32 1, 'ai.zorvo.desktop', 'second', '', ['default', 'Open'], "
                                     "{'desktop-entry': <'ai.zorvo.desktop'>}, -1)");
  // App id 2 replaced service id 1, so this sends "close 1". The repeat and the unknown id 3 send
  // nothing.
  notifications->close(2);
  notifications->close(2);
  notifications->close(3);
  ASSERT_TRUE(wait_for([&] { return service.notified.back() == "close 1"; }));
  // Closed while the service had not answered: closed there once its id
  // is known. Closed before its turn came: never sent.
  const Outcome sent = send(4, "sent"), never = send(5, "never");
  notifications->close(4);
  notifications->close(5);
  ASSERT_TRUE(wait_for([&] { return sent->has_value() && never->has_value(); }));
  EXPECT_FALSE(sent->value().ok());
  EXPECT_FALSE(never->value().ok());
  ASSERT_TRUE(wait_for([&] { return service.notified.back() == "close 2"; }));
  // The five calls are two Notify, "close 1", the Notify for app id 4 (service id 2), and "close
  // 2". Nothing was sent for app id 5.
  EXPECT_EQ(service.notified.size(), 5u);
  // Nothing further is reported of the closed ones.
  service.emit("NotificationClosed", g_variant_new("(uu)", 1u, 3u));
  service.emit("NotificationClosed", g_variant_new("(uu)", 2u, 3u));
  wait_for([] { return false; }, 200);
  EXPECT_TRUE(reported.empty());
}

// The figure: one Notify for each, one GetCapabilities for each owner.
TEST_F(DesktopNotificationsTest, CapabilitiesAreAskedOnceOfEachOwner) {
  for (std::uint64_t id = 1; id <= 3; ++id) show(id, "n");
  // Three notifications cost one capabilities query.
  EXPECT_EQ(service.capabilities_asked, 1);
  EXPECT_EQ(service.notified.size(), 3u);
  // The old owner leaves, and a new one with no capabilities takes its place, so its first Notify
  // must query again.
  service.leave();
  StandInService next;
  next.capabilities = {};
  next.own();
  show(4, "n");
  show(5, "<b>", "<b>");
  EXPECT_EQ(next.capabilities_asked, 1);
  // The new owner's capabilities, not the old one's.
  EXPECT_EQ(next.notified.back(), "('Zorvo', uint32 0, 'ai.zorvo.desktop', '<b>', '<b>', @as [], "
                                  "{'desktop-entry': <'ai.zorvo.desktop'>}, -1)");
}

// A restarted service gives out the same ids again: the old ones are
// closed for the shell when their owner goes, and never reach the next.
TEST_F(DesktopNotificationsTest, WhenTheOwnerGoesItsNotificationsCloseAndItsIdsAreForgotten) {
  using Event = platform::NotificationEvent;
  show(1, "a");
  show(2, "b");
  service.leave();
  ASSERT_TRUE(wait_for([&] { return reported.size() >= 2; }));
  EXPECT_EQ(reported, (std::vector<Reported>{{1, Event::closed, ""}, {2, Event::closed, ""}}));
  reported.clear();
  StandInService next;
  next.own();
  // Replacing app id 2, which its old owner's going forgot, so the Notify carries 0 and the new
  // service gives it id 1.
  show(3, "c", "", 2);
  EXPECT_EQ(next.notified, std::vector<std::string>{"('Zorvo', uint32 0, 'ai.zorvo.desktop', 'c', '', ['default', "
                                                    "'Open'], {'desktop-entry': <'ai.zorvo.desktop'>}, -1)"});
  // App id 1 was closed and forgotten with its owner, so nothing is sent.
  notifications->close(1);
  // The old owner, still on the bus, is no one now; the new one's id 1 is 3.
  service.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  service.emit("NotificationClosed", g_variant_new("(uu)", 1u, 1u));
  next.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  ASSERT_TRUE(wait_for([&] { return !reported.empty(); }));
  wait_for([] { return false; }, 200);
  EXPECT_EQ(reported, (std::vector<Reported>{{3, Event::clicked, ""}}));
  notifications->close(3);
  ASSERT_TRUE(wait_for([&] { return next.notified.back() == "close 1"; }));
  // Only the Notify and the close for app id 3 reached the new owner. The old one holds just its
  // two Notify calls.
  EXPECT_EQ(next.notified.size(), 2u);
  EXPECT_EQ(service.notified.size(), 2u);
}

}  // namespace
}  // namespace zorvo::gtk::testing
