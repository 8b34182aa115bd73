#include "platform/freedesktop/desktop_notifications.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

using Shown = platform::Backend::NotificationShown;

struct DesktopNotifications::State {
  GDBusConnection* bus = nullptr;  // referenced
  std::string desktop_entry;
  Report report;
  guint subscriptions[4] = {};
  // The unique name that owns the service's name now; empty while nobody
  // does, or before the bus has said (`owner_known`).
  std::string owner;
  bool owner_known = false;
  struct Capabilities {
    std::string owner;  // whom they were asked of
    std::vector<std::string> names;
  };
  std::optional<Capabilities> capabilities;
  bool asking_capabilities = false;

  // On show, by the shell's id: the service's id for it, from `owner`.
  std::map<std::uint64_t, std::uint32_t> on_show;
  std::map<std::uint32_t, std::string> tokens;  // by the service's id, until its click or close

  // Not answered yet, in order; the front one is on its way while `sending`.
  // One at a time, so that the service's id of one that a later one
  // replaces is known by the time that is sent.
  struct Waiting {
    platform::Notification notification;
    Shown shown;
    bool withdrawn = false;  // close it as soon as its id is known
  };
  std::deque<Waiting> waiting;
  bool sending = false;

  std::optional<std::uint64_t> shell_id(std::uint32_t desktop_id) const {
    for (const auto& [id, desktop] : on_show)
      if (desktop == desktop_id) return id;
    return std::nullopt;
  }
  // To the owner that gave out the id, never to whoever owns the name now.
  void close_on_service(const std::string& at, std::uint32_t desktop_id) const {
    g_dbus_connection_call(bus, at.c_str(), path, service, "CloseNotification", g_variant_new("(u)", desktop_id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
};

namespace {

using State = DesktopNotifications::State;

// A new owner, or none: what the old one had on show is gone with it, and
// its ids mean nothing to the next.
void owner_changed(State& state, std::string owner) {
  if (owner == state.owner) return;
  state.owner = std::move(owner);
  state.capabilities.reset();
  state.tokens.clear();
  const auto gone = std::exchange(state.on_show, {});
  for (const auto& [id, desktop_id] : gone) state.report(id, platform::NotificationEvent::closed, {});
}

// A reply names the unique name that sent it. Before the bus has told who
// owns the service, that is the owner.
const char* answered_by(State& state, GDBusMessage* reply) {
  const char* sender = g_dbus_message_get_sender(reply);
  if (sender == nullptr) return "";
  if (!state.owner_known) {
    state.owner_known = true;
    owner_changed(state, sender);
  }
  return sender;
}

// An answer of the service, or its error text.
struct ServiceReply {
  GDBusMessage* message = nullptr;  // owned
  std::string error;
  ~ServiceReply() {
    if (message != nullptr) g_object_unref(message);
  }
};

void finish(GObject* bus, GAsyncResult* result, ServiceReply& out, const char* reply_type) {
  g_autoptr(GError) error = nullptr;
  out.message = g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (out.message != nullptr && g_dbus_message_to_gerror(out.message, &error)) {
    g_clear_object(&out.message);
  } else if (out.message != nullptr) {
    GVariant* body = g_dbus_message_get_body(out.message);
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(reply_type))) return;
    g_clear_object(&out.message);
    out.error = "the notification service answered with something else";
    return;
  }
  if (out.message == nullptr && out.error.empty())
    out.error = error != nullptr ? error->message : "the notification service did not answer";
}

// Sent to the service's name, so that the bus starts it when it can; the
// reply tells which owner answered.
void call_service(State& state, const char* method, GVariant* body, GAsyncReadyCallback done, gpointer data) {
  g_autoptr(GDBusMessage) message = g_dbus_message_new_method_call(service, path, service, method);
  if (body != nullptr) g_dbus_message_set_body(message, body);
  g_dbus_connection_send_message_with_reply(state.bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr,
                                            nullptr, done, data);
}

void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
               GVariant* parameters, gpointer data) {
  auto* state = static_cast<State*>(data);
  // Anyone else may send signals of this name; only the owner's ids are ours.
  if (state->owner.empty() || g_strcmp0(sender, state->owner.c_str()) != 0) return;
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
  const std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
  ServiceReply reply;
  finish(bus, result, reply, "(u)");
  const auto state = weak->lock();
  if (!state) return;
  State::Waiting sent = std::move(state->waiting.front());
  state->waiting.pop_front();
  state->sending = false;
  const std::uint64_t id = sent.notification.id;
  Status outcome = Status::success();
  if (reply.message == nullptr) {
    outcome = Error{reply.error};
  } else {
    const std::string sender = answered_by(*state, reply.message);
    guint32 desktop_id = 0;
    g_variant_get(g_dbus_message_get_body(reply.message), "(u)", &desktop_id);
    if (sender != state->owner) {
      // Given out by an owner that is gone already: nobody can close it.
      outcome = Error{"the notification service went away"};
    } else if (desktop_id == 0) {
      outcome = Error{"the notification service did not show it"};
    } else if (sent.withdrawn) {
      state->close_on_service(sender, desktop_id);
      outcome = Error{"it was closed before the notification service showed it"};
    } else {
      state->on_show[id] = desktop_id;
    }
  }
  sent.shown(std::move(outcome));
  send_next(state);
}

void send(const std::shared_ptr<State>& state, const std::vector<std::string>& capabilities) {
  const auto can = [&](std::string_view capability) {
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
  };
  const platform::Notification& n = state->waiting.front().notification;
  // Only an id of the owner of the moment: any other is gone already.
  guint32 replaces = 0;
  if (auto earlier = state->on_show.extract(n.replaces)) {
    replaces = earlier.mapped();
    state->tokens.erase(replaces);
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
  state->sending = true;
  call_service(*state, "Notify",
               g_variant_new("(susssasa{sv}i)", "Zorvo", replaces, state->desktop_entry.c_str(), title.c_str(),
                             body.c_str(), &actions, &hints, -1),
               on_notified, new std::weak_ptr<State>(state));
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
  ServiceReply reply;
  finish(bus, result, reply, "(as)");
  const auto state = weak->lock();
  if (!state) return;
  state->asking_capabilities = false;
  if (reply.message == nullptr) {
    // Without an answer the next one goes as to a service that can do
    // nothing extra; whether it shows at all, its own answer tells.
    if (!state->sending && !state->waiting.empty() && !state->waiting.front().withdrawn) return send(state, {});
    return send_next(state);
  }
  const std::string sender = answered_by(*state, reply.message);
  g_autofree const char** names = nullptr;
  g_variant_get(g_dbus_message_get_body(reply.message), "(^a&s)", &names);
  State::Capabilities capabilities{sender, {}};
  for (const char** name = names; name != nullptr && *name != nullptr; ++name) capabilities.names.emplace_back(*name);
  state->capabilities = std::move(capabilities);
  send_next(state);
}

// What was closed before its turn came is never sent.
void send_next(const std::shared_ptr<State>& state) {
  while (!state->sending && !state->waiting.empty()) {
    if (state->waiting.front().withdrawn) {
      State::Waiting gone = std::move(state->waiting.front());
      state->waiting.pop_front();
      gone.shown(Error{"it was closed before the notification service showed it"});
      continue;
    }
    if (!state->capabilities || state->capabilities->owner != state->owner) {
      if (!state->asking_capabilities) {
        state->asking_capabilities = true;
        call_service(*state, "GetCapabilities", nullptr, on_capabilities, new std::weak_ptr<State>(state));
      }
      return;
    }
    send(state, state->capabilities->names);
  }
}

// Taken straight from the bus's signal, in the order of everything else
// it delivers: a reply from a new owner comes after the news of it.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (g_strcmp0(name, service) != 0) return;
  auto* state = static_cast<State*>(data);
  state->owner_known = true;
  owner_changed(*state, new_owner);
}

// The owner when this started; news that came meanwhile is newer.
void on_first_owner(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  const auto state = weak->lock();
  if (!state || state->owner_known) return;
  state->owner_known = true;
  const char* owner = "";
  if (reply != nullptr) g_variant_get(reply, "(&s)", &owner);
  owner_changed(*state, owner);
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
  state_->subscriptions[3] = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", service,
      G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, state_.get(), nullptr);
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", service), G_VARIANT_TYPE("(s)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_first_owner, new std::weak_ptr<State>(state_));
  // The bus hands on the name's owner's signals; on_signal checks the sender.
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

void DesktopNotifications::show(const platform::Notification& notification, Shown shown) {
  if (state_->bus == nullptr) return shown(Error{"there is no session bus to reach the notification service"});
  state_->waiting.push_back({notification, std::move(shown)});
  send_next(state_);
}

void DesktopNotifications::close(std::uint64_t id) {
  if (auto shown = state_->on_show.extract(id)) {
    state_->tokens.erase(shown.mapped());
    state_->close_on_service(state_->owner, shown.mapped());
    return;
  }
  for (State::Waiting& waiting : state_->waiting)
    if (waiting.notification.id == id) waiting.withdrawn = true;
}

}  // namespace zorvo::freedesktop
