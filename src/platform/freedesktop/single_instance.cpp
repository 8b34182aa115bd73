#include "platform/freedesktop/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/freedesktop/glib.h"
#include "platform/freedesktop/launch_message.h"

namespace zorvo::freedesktop {

using platform::HandOff;
using platform::Launch;
namespace {

// How long a later start waits for an instance that holds the lock but does
// not listen yet (it is still starting), before running on its own.
constexpr gint64 startup_wait_us = 2'500'000;
constexpr gulong retry_step_us = 10'000;
// A peer gets this long to deliver its message, so a silent one cannot tie up
// a connection for ever.
constexpr guint receive_deadline_s = 5;
// The running instance may still be starting its window when a launch
// arrives; the answer comes once its event loop runs.
constexpr gint answer_timeout_s = 30;
constexpr char answer_byte = 1;

Error errno_error(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

// A directory only this user can reach, created when missing.
Result<std::string> private_directory() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string path = runtime && *runtime ? std::string(runtime) + "/zorvo-desktop"
                                         : std::string(g_get_tmp_dir()) + "/zorvo-desktop-" + std::to_string(getuid());
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits we need.
    if (chmod(path.c_str(), 0700) != 0) return errno_error("cannot set the mode of " + path);
  } else if (errno != EEXIST) {
    return errno_error("cannot create " + path);
  }
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return errno_error("cannot inspect " + path);
  if (!S_ISDIR(status.st_mode)) return Error{path + " is not a directory"};
  if (status.st_uid != getuid()) return Error{path + " belongs to another user"};
  if ((status.st_mode & 07777) != 0700) return Error{path + " is open to other users (its mode is not 0700)"};
  return path;
}

bool peer_is_us(GSocket* socket) {
  GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
  if (!credentials) return false;
  bool same = g_credentials_get_unix_user(credentials, nullptr) == getuid();
  g_object_unref(credentials);
  return same;
}

// --- the running instance -------------------------------------------------

struct Listener {
  std::function<void(Launch)> on_launch;
};

// One connection being received.
struct Exchange {
  Exchange(const Listener* listener, GSocketConnection* connection) : listener(listener), connection(connection) {}
  const Listener* listener;
  GSocketConnection* connection;
  GCancellable* cancellable = g_cancellable_new();
  guint deadline = 0;
  std::string message;
  std::array<char, 4096> buffer{};
};

void finish(Exchange* exchange) {
  if (exchange->deadline) g_source_remove(exchange->deadline);
  g_io_stream_close(G_IO_STREAM(exchange->connection), nullptr, nullptr);
  g_object_unref(exchange->connection);
  g_object_unref(exchange->cancellable);
  delete exchange;
}

void read_more(Exchange* exchange);

void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* exchange = static_cast<Exchange*>(data);
  gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (count > 0) {
    exchange->message.append(exchange->buffer.data(), static_cast<std::size_t>(count));
    if (exchange->message.size() > launch_message_limit) return finish(exchange);
    return read_more(exchange);
  }
  std::optional<Launch> launch;
  if (count == 0) launch = decode_launch(exchange->message);
  if (!launch) return finish(exchange);
  exchange->listener->on_launch(std::move(*launch));
  // Answering only now keeps the sender waiting until the callback ran. One
  // byte into a connection that has sent nothing yet never blocks.
  g_socket_send_with_blocking(g_socket_connection_get_socket(exchange->connection), &answer_byte, 1, FALSE, nullptr,
                              nullptr);
  finish(exchange);
}

void read_more(Exchange* exchange) {
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(exchange->connection));
  g_input_stream_read_async(input, exchange->buffer.data(), exchange->buffer.size(), G_PRIORITY_DEFAULT,
                            exchange->cancellable, on_read, exchange);
}

gboolean on_deadline(gpointer data) {
  auto* exchange = static_cast<Exchange*>(data);
  exchange->deadline = 0;
  g_cancellable_cancel(exchange->cancellable);  // the pending operation then finishes the exchange
  return G_SOURCE_REMOVE;
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  if (!peer_is_us(g_socket_connection_get_socket(connection))) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  auto* exchange = new Exchange(static_cast<const Listener*>(data), G_SOCKET_CONNECTION(g_object_ref(connection)));
  exchange->deadline = g_timeout_add_seconds(receive_deadline_s, on_deadline, exchange);
  read_more(exchange);
  return TRUE;
}

// Called with the lock held, so no other process binds the socket meanwhile.
Status listen_for_launches(const std::string& socket_path, std::function<void(Launch)> on_launch) {
  // The lock's last holder is gone; its socket file, if any, is stale.
  if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) return errno_error("cannot remove " + socket_path);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  bool bound = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                             G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!bound) {
    g_object_unref(service);
    return glib_error("cannot listen on " + socket_path, error);
  }
  chmod(socket_path.c_str(), 0600);
  // The instance serves launches for the rest of its life; kept reachable
  // here so that nothing looks leaked.
  static auto* const listeners = new std::vector<std::unique_ptr<Listener>>;
  listeners->push_back(std::make_unique<Listener>(Listener{std::move(on_launch)}));
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), listeners->back().get());
  g_socket_service_start(service);
  return {};
}

// --- a later start ----------------------------------------------------------

enum class Delivery { delivered, no_endpoint };

// Sends the message and waits for the running instance's answer.
Result<Delivery> deliver(const std::string& socket_path, const std::string& message) {
  GError* error = nullptr;
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
  if (!socket) return glib_error("cannot create a socket", error);
  std::unique_ptr<GSocket, decltype(&g_object_unref)> owner(socket, g_object_unref);
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  bool connected = g_socket_connect(socket, address, nullptr, nullptr);
  g_object_unref(address);
  // Missing, or not accepting yet: the instance is still starting, or gone.
  if (!connected || !peer_is_us(socket)) return Delivery::no_endpoint;
  g_socket_set_timeout(socket, answer_timeout_s);
  for (std::size_t sent = 0; sent < message.size();) {
    gssize count = g_socket_send(socket, message.data() + sent, message.size() - sent, nullptr, &error);
    if (count < 0) {
      g_clear_error(&error);
      return Delivery::no_endpoint;  // it went away meanwhile
    }
    sent += static_cast<std::size_t>(count);
  }
  g_socket_shutdown(socket, FALSE, TRUE, nullptr);
  char answer = 0;
  gssize count = g_socket_receive(socket, &answer, 1, nullptr, &error);
  if (count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return glib_error("the running instance did not take the launch", error);
  g_clear_error(&error);
  // Closed without an answer: the instance ended while we spoke.
  return count == 1 && answer == answer_byte ? Delivery::delivered : Delivery::no_endpoint;
}

bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier.find('/') == std::string_view::npos && identifier[0] != '.';
}

}  // namespace

Result<HandOff> claim_single_instance(std::string_view identifier, const Launch& launch,
                                      std::function<void(Launch)> on_second_launch) {
  if (!valid_identifier(identifier)) return Error{"unusable program identifier '" + std::string(identifier) + "'"};
  std::string message = encode_launch(launch);
  if (message.size() > launch_message_limit) return Error{"the command line is too long to hand over"};
  auto directory = private_directory();
  if (!directory) return directory.error();
  std::string base = *directory + "/" + std::string(identifier);
  std::string socket_path = base + ".sock";
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) return Error{"the path " + socket_path + " is too long"};

  int lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return errno_error("cannot open " + base + ".lock");
  const gint64 give_up = g_get_monotonic_time() + startup_wait_us;
  for (;;) {
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // Kept open, and so locked, until the process ends.
      Status listening = listen_for_launches(socket_path, std::move(on_second_launch));
      if (!listening) {
        close(lock);
        return listening.error();
      }
      return HandOff::first_instance;
    }
    if (errno != EWOULDBLOCK) {
      Error error = errno_error("cannot lock " + base + ".lock");
      close(lock);
      return error;
    }
    auto delivery = deliver(socket_path, message);
    if (!delivery || *delivery == Delivery::delivered) {
      close(lock);
      if (!delivery) return delivery.error();
      return HandOff::handed_over;
    }
    if (g_get_monotonic_time() >= give_up) {
      close(lock);
      return HandOff::first_instance;
    }
    g_usleep(retry_step_us);
  }
}

}  // namespace zorvo::freedesktop
