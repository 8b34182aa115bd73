#include "platform/freedesktop/desktop_notifications.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zorvo::freedesktop {
namespace {

constexpr char service[] = "org.freedesktop.Notifications";
constexpr int bus_timeout_ms = 2000;

using Answer = platform::Backend::PermissionAnswer;

// Asked without waiting: a bus that does not answer must not hold up the
// caller's loop, only this one answer, which then comes after the timeout.
void ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type,
             GAsyncReadyCallback done, Answer* answer) {
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                         parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr,
                         done, answer);
}

GVariant* reply_of(GObject* bus, GAsyncResult* result) {
  return g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
}

void on_activatable_names(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  g_autoptr(GVariant) activatable = reply_of(bus, result);
  g_autofree const char** names = nullptr;
  if (activatable != nullptr) g_variant_get(activatable, "(^a&s)", &names);
  (*answer)(names != nullptr && g_strv_contains(names, service) ? platform::NotificationPermission::granted
                                                                : platform::NotificationPermission::denied);
}

void on_name_owner(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  g_autoptr(GVariant) owned = reply_of(bus, result);
  gboolean has_owner = FALSE;
  if (owned != nullptr) g_variant_get(owned, "(b)", &has_owner);
  if (has_owner) return (*answer)(platform::NotificationPermission::granted);
  // A bus that failed to answer is not asked again.
  if (owned == nullptr) return (*answer)(platform::NotificationPermission::denied);
  ask_bus(G_DBUS_CONNECTION(bus), "ListActivatableNames", nullptr, "(as)", on_activatable_names, answer.release());
}

// GVariant strings must be UTF-8.
std::string valid(const std::string& text) {
  g_autofree char* fixed = g_utf8_make_valid(text.data(), gssize(text.size()));
  return fixed;
}

constexpr char path[] = "/org/freedesktop/Notifications";
// The click on the notification itself, and a button of the same meaning.
constexpr char default_action[] = "default";
constexpr char open_action[] = "open";
constexpr char open_label[] = "Open";

}  // namespace

struct DesktopNotifications::State {
  GDBusConnection* bus = nullptr;  // referenced
  std::string desktop_entry;
  Report report;
  guint subscriptions[3] = {};
  std::map<std::uint64_t, std::uint32_t> on_show;  // shell id -> the service's id
  // Sent or waiting to be, the service's id not known yet; true: close it
  // once it is. One is sent at a time, so that the service's id of one that
  // a later one replaces is known by the time that is sent.
  std::map<std::uint64_t, bool> sent;
  std::deque<platform::Notification> waiting;
  bool sending = false;
  std::map<std::uint32_t, std::string> tokens;  // by the service's id, until its click or close

  std::optional<std::uint64_t> shell_id(std::uint32_t desktop_id) const {
    for (const auto& [id, desktop] : on_show)
      if (desktop == desktop_id) return id;
    return std::nullopt;
  }
  void close_on_service(std::uint32_t desktop_id) const {
    g_dbus_connection_call(bus, service, path, service, "CloseNotification", g_variant_new("(u)", desktop_id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
};

namespace {

using State = DesktopNotifications::State;

// What an answer on its way needs: the notification, and the state only
// while the owner lives.
struct Sending {
  std::weak_ptr<State> state;
  platform::Notification notification;
};

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
               gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string_view signal = name;
  if (signal == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 desktop_id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &desktop_id, &token);
    if (state->shell_id(desktop_id)) state->tokens[desktop_id] = token;
  } else if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 desktop_id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &desktop_id, &action);
    const auto id = state->shell_id(desktop_id);
    if (!id || (g_strcmp0(action, default_action) != 0 && g_strcmp0(action, open_action) != 0)) return;
    auto token = state->tokens.extract(desktop_id);
    state->report(*id, platform::NotificationEvent::clicked, token ? std::move(token.mapped()) : std::string());
  } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 desktop_id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &desktop_id, &reason);
    const auto id = state->shell_id(desktop_id);
    if (!id) return;
    state->on_show.erase(*id);
    state->tokens.erase(desktop_id);
    state->report(*id, platform::NotificationEvent::closed, {});
  }
}

void send_next(const std::shared_ptr<State>& state);

void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  const auto state = sending->state.lock();
  if (!state) return;
  state->sending = false;
  send_next(state);
  const std::uint64_t id = sending->notification.id;
  const auto sent = state->sent.extract(id);
  guint32 desktop_id = 0;
  if (reply != nullptr) g_variant_get(reply, "(u)", &desktop_id);
  if (sent && sent.mapped()) {
    if (desktop_id != 0) state->close_on_service(desktop_id);
    return;
  }
  if (desktop_id == 0) return state->report(id, platform::NotificationEvent::closed, {});
  state->on_show[id] = desktop_id;
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  const auto state = sending->state.lock();
  if (!state) return;
  const platform::Notification& n = sending->notification;
  if (const auto sent = state->sent.find(n.id); sent == state->sent.end() || sent->second) {
    state->sent.erase(n.id);
    state->sending = false;
    return send_next(state);
  }
  g_autofree const char** capabilities = nullptr;
  if (reply != nullptr) g_variant_get(reply, "(^a&s)", &capabilities);
  const auto can = [&](const char* capability) {
    return capabilities != nullptr && g_strv_contains(capabilities, capability);
  };

  guint32 replaces = 0;
  if (auto earlier = state->on_show.extract(n.replaces)) {
    replaces = earlier.mapped();
    state->tokens.erase(replaces);
  } else if (auto pending = state->sent.find(n.replaces); pending != state->sent.end()) {
    pending->second = true;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (can("actions")) {
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", open_label);
    // A service that shows no body may show no click target either: a
    // button then.
    if (!can("body")) {
      g_variant_builder_add(&actions, "s", open_action);
      g_variant_builder_add(&actions, "s", open_label);
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(state->desktop_entry.c_str()));
  const std::string title = valid(n.title), body = valid(can("body-markup") ? n.body_markup : n.body);
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), service, path, service, "Notify",
                         g_variant_new("(susssasa{sv}i)", "Zorvo", replaces, state->desktop_entry.c_str(),
                                       title.c_str(), body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         sending.release());
}

// What was closed before its turn came is never sent.
void send_next(const std::shared_ptr<State>& state) {
  while (!state->sending && !state->waiting.empty()) {
    platform::Notification next = std::move(state->waiting.front());
    state->waiting.pop_front();
    const auto sent = state->sent.find(next.id);
    if (sent == state->sent.end() || sent->second) {
      state->sent.erase(next.id);
      continue;
    }
    state->sending = true;
    g_dbus_connection_call(state->bus, service, path, service, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities,
                           new Sending{state, std::move(next)});
  }
}

}  // namespace

void notification_permission(GDBusConnection* bus, Answer answer) {
  if (bus == nullptr) return answer(platform::NotificationPermission::denied);
  ask_bus(bus, "NameHasOwner", g_variant_new("(s)", service), "(b)", on_name_owner, new Answer(std::move(answer)));
}

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, std::string desktop_entry, Report report)
    : state_(std::make_shared<State>()) {
  state_->desktop_entry = valid(desktop_entry);
  state_->report = std::move(report);
  if (bus == nullptr) return;
  state_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  // From the service's current owner only: the bus matches the name to it.
  const char* signals[] = {"ActionInvoked", "NotificationClosed", "ActivationToken"};
  for (int i = 0; i < 3; ++i)
    state_->subscriptions[i] = g_dbus_connection_signal_subscribe(
        bus, service, service, signals[i], path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, state_.get(), nullptr);
}

DesktopNotifications::~DesktopNotifications() {
  if (state_->bus == nullptr) return;
  for (guint subscription : state_->subscriptions)
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(state_->bus, subscription);
  g_object_unref(state_->bus);
}

Status DesktopNotifications::show(const platform::Notification& notification) {
  if (state_->bus == nullptr) return Error{"there is no session bus to reach the notification service"};
  state_->sent[notification.id] = false;
  state_->waiting.push_back(notification);
  send_next(state_);
  return Status::success();
}

void DesktopNotifications::close(std::uint64_t id) {
  if (auto shown = state_->on_show.extract(id)) {
    state_->tokens.erase(shown.mapped());
    state_->close_on_service(shown.mapped());
  } else if (auto sent = state_->sent.find(id); sent != state_->sent.end()) {
    sent->second = true;
  }
}

}  // namespace zorvo::freedesktop
