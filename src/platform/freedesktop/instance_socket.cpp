#include "platform/freedesktop/instance_socket.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <list>
#include <optional>
#include <utility>

#include "platform/freedesktop/launch_message.h"

namespace zorvo::freedesktop {

using platform::HandOff;
using platform::Launch;
namespace {

// How long a later start keeps trying a holder that refuses connections or
// closes them unanswered (it is still starting, or ending) before it gives up.
constexpr gint64 holder_wait_us = 5'000'000;
constexpr gulong retry_step_us = 10'000;
// A peer gets this long to deliver its message, so a silent one cannot tie up
// a hand-off slot for ever.
constexpr guint receive_deadline_s = 5;
// The running instance may still be starting its window when a launch
// arrives; the answer comes once its event loop runs.
constexpr int answer_timeout_s = 30;
constexpr char answer_byte = 1;
// With the descriptor table full, a queued connection stays readable and an
// accept at once would fail again at once: wait, longer each time.
constexpr guint first_accept_pause_ms = 50;
constexpr guint last_accept_pause_ms = 1000;
constexpr int listen_backlog = 64;

Error errno_error(const std::string& what, int error = errno) { return Error{what + ": " + std::strerror(error)}; }

bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
         identifier[0] != '.';
}

struct Address {
  sockaddr_un socket{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&socket); }
};

Result<Address> endpoint_address(std::string_view identifier) {
  auto name = instance_endpoint_name(identifier);
  if (!name) return name.error();
  Address address;
  address.socket.sun_family = AF_UNIX;
  // The leading NUL puts the name in the abstract namespace.
  std::memcpy(address.socket.sun_path + 1, name->data(), name->size());
  address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name->size());
  return address;
}

std::optional<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

void set_timeout(int fd, int option, int seconds) {
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout);
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

// --- the running instance -------------------------------------------------

struct InstanceEndpoint::State {
  // One connection being received.
  struct Exchange {
    State* owner = nullptr;
    int fd = -1;
    guint watch = 0;
    guint deadline = 0;
    std::string message;
  };

  std::function<void(Launch)> on_launch;
  int listener = -1;
  bool stopped = false;
  guint accept_watch = 0;
  guint accept_pause = 0;
  guint pause_ms = first_accept_pause_ms;
  std::list<Exchange> exchanges;

  ~State() {
    if (accept_watch) g_source_remove(accept_watch);
    if (accept_pause) g_source_remove(accept_pause);
    stopped = true;
    while (!exchanges.empty()) finish(exchanges.front());
    close(listener);
  }

  void accept_when_ready() {
    if (!stopped && accept_watch == 0 && accept_pause == 0)
      accept_watch = g_unix_fd_add(listener, G_IO_IN, on_acceptable, this);
  }

  void finish(Exchange& exchange) {
    if (exchange.watch) g_source_remove(exchange.watch);
    if (exchange.deadline) g_source_remove(exchange.deadline);
    close(exchange.fd);
    exchanges.remove_if([&](const Exchange& e) { return &e == &exchange; });
    // A slot is free again.
    accept_when_ready();
  }

  static gboolean on_acceptable(gint fd, GIOCondition, gpointer data) {
    auto* state = static_cast<State*>(data);
    // A peer connecting without pause must not keep the main loop here: the
    // rest are taken at the loop's next turn.
    for (std::size_t taken = 0; taken < max_concurrent_hand_offs; ++taken) {
      int peer = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
        // EMFILE, ENFILE, ENOBUFS, ENOMEM: the peer stays queued.
        state->accept_watch = 0;
        state->accept_pause = g_timeout_add(state->pause_ms, on_pause_over, state);
        state->pause_ms = std::min(state->pause_ms * 2, last_accept_pause_ms);
        return G_SOURCE_REMOVE;
      }
      state->pause_ms = first_accept_pause_ms;
      if (peer_user(peer) != getuid()) {
        close(peer);
        continue;
      }
      // A later start sends its whole message as it connects; a peer that
      // has not finished by the time the slots are taken gives way.
      if (state->exchanges.size() >= max_concurrent_hand_offs) state->finish(state->exchanges.front());
      Exchange& exchange = state->exchanges.emplace_back();
      exchange.owner = state;
      exchange.fd = peer;
      if (receive(exchange) == Received::all) {
        state->finish(exchange);
        continue;
      }
      exchange.watch = g_unix_fd_add(peer, G_IO_IN, on_readable, &exchange);
      exchange.deadline = g_timeout_add_seconds(receive_deadline_s, on_deadline, &exchange);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_pause_over(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->accept_pause = 0;
    state->accept_when_ready();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_deadline(gpointer data) {
    auto& exchange = *static_cast<Exchange*>(data);
    exchange.deadline = 0;
    exchange.owner->finish(exchange);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto& exchange = *static_cast<Exchange*>(data);
    if (receive(exchange) == Received::more_to_come) return G_SOURCE_CONTINUE;
    exchange.watch = 0;
    exchange.owner->finish(exchange);
    return G_SOURCE_REMOVE;
  }

  enum class Received { more_to_come, all };

  // Reads what has arrived; once the peer is done, hands a whole message on
  // as a launch and answers it. The exchange is then to be finished.
  static Received receive(Exchange& exchange) {
    State& state = *exchange.owner;
    const int fd = exchange.fd;
    std::array<char, 4096> buffer;
    ssize_t count;
    for (;;) {
      count = read(fd, buffer.data(), buffer.size());
      if (count > 0) {
        exchange.message.append(buffer.data(), static_cast<std::size_t>(count));
        if (exchange.message.size() <= launch_message_limit) continue;
      } else if (count < 0 && errno == EINTR) {
        continue;
      } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Received::more_to_come;
      }
      break;
    }
    if (exchange.deadline) g_source_remove(std::exchange(exchange.deadline, 0));
    // Only a whole message, ended by the peer, is a launch.
    std::optional<Launch> launch;
    if (count == 0) launch = decode_launch(exchange.message);
    if (launch) {
      state.on_launch(std::move(*launch));
      // Answering only now keeps the sender waiting until the callback ran.
      // One byte into a connection that has sent nothing yet never blocks.
      (void)send(fd, &answer_byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return Received::all;
  }
};

InstanceEndpoint::InstanceEndpoint(std::unique_ptr<State> state) : state_(std::move(state)) {
  state_->accept_when_ready();
}
InstanceEndpoint::~InstanceEndpoint() = default;

void InstanceEndpoint::stop() {
  State& state = *state_;
  if (state.accept_watch) g_source_remove(std::exchange(state.accept_watch, 0));
  if (state.accept_pause) g_source_remove(std::exchange(state.accept_pause, 0));
  state.stopped = true;
  while (!state.exchanges.empty()) state.finish(state.exchanges.front());
  state.on_launch = nullptr;
}

// --- a later start ----------------------------------------------------------

namespace {

// not_taken: the holder read the message and did not answer it.
enum class Delivery { delivered, try_again, not_taken };

// Sends the message and waits for the running instance's answer.
Result<Delivery> deliver(const Address& address, const std::string& message) {
  Descriptor socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return errno_error("cannot create a socket");
  const int fd = socket_fd.get();
  // A full queue makes connect wait; the holder's answer may take a while.
  set_timeout(fd, SO_SNDTIMEO, answer_timeout_s);
  set_timeout(fd, SO_RCVTIMEO, answer_timeout_s);
  // Refused: the holder has bound the name but listens only a moment later,
  // or has just ended.
  if (connect(fd, address.get(), address.length) != 0) return Delivery::try_again;
  auto peer = peer_user(fd);
  if (!peer) return errno_error("cannot tell who runs the single-instance endpoint");
  if (*peer != getuid())
    return Error{"the single-instance endpoint is held by another user's process (uid " + std::to_string(*peer) +
                 "); refusing to hand the launch to it"};
  for (std::size_t sent = 0; sent < message.size();) {
    ssize_t count = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return Error{"the running instance did not take the launch"};
    if (count < 0) return Delivery::try_again;  // it went away meanwhile
    sent += static_cast<std::size_t>(count);
  }
  shutdown(fd, SHUT_WR);
  char answer = 0;
  ssize_t count;
  do {
    count = recv(fd, &answer, 1, 0);
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return Error{"the running instance did not take the launch within " + std::to_string(answer_timeout_s) + " s"};
  // Closed without an answer: the instance is ending, or dropped us.
  return count == 1 && answer == answer_byte ? Delivery::delivered : Delivery::not_taken;
}

// The name, bound and listening; nothing when another process holds it.
Result<std::optional<int>> bind_endpoint(const Address& address) {
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno_error("cannot create a socket");
  if (bind(fd.get(), address.get(), address.length) != 0) {
    if (errno == EADDRINUSE) return std::optional<int>();
    return errno_error("cannot bind the single-instance endpoint");
  }
  if (listen(fd.get(), listen_backlog) != 0) return errno_error("cannot listen on the single-instance endpoint");
  return std::optional<int>(fd.release());
}

}  // namespace

Result<std::string> instance_endpoint_name(std::string_view identifier) {
  if (!valid_identifier(identifier)) return Error{"unusable program identifier '" + std::string(identifier) + "'"};
  // Instances are kept apart per runtime directory, as they would be by a
  // socket file inside it; the directory itself is never touched.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  g_autofree char* scope = g_canonicalize_filename(runtime && *runtime ? runtime : g_get_tmp_dir(), "/");
  g_autofree char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, scope, -1);
  std::string name = "zorvo-desktop/" + std::string(identifier) + "/" + std::to_string(getuid()) + "/" +
                     std::string(digest, 32);
  if (name.size() + 1 > sizeof(sockaddr_un::sun_path))
    return Error{"the program identifier '" + std::string(identifier) +
                 "' is too long for the single-instance endpoint"};
  return name;
}

Result<Claim> claim_single_instance(std::string_view identifier, const Launch& launch,
                                    std::function<void(Launch)> on_second_launch) {
  auto address = endpoint_address(identifier);
  if (!address) return address.error();
  std::optional<platform::HandOffBytes> message;
  const gint64 give_up = g_get_monotonic_time() + holder_wait_us;
  for (;;) {
    auto bound = bind_endpoint(*address);
    if (!bound) return bound.error();
    if (*bound) {
      auto state = std::make_unique<InstanceEndpoint::State>();
      state->on_launch = std::move(on_second_launch);
      state->listener = **bound;
      return Claim{HandOff::first_instance, std::make_unique<InstanceEndpoint>(std::move(state))};
    }
    if (g_get_monotonic_time() >= give_up)
      return Error{"another instance of the program is running but does not take the launch"};
    // The limit guards the receiver; a first start takes any command line.
    if (!message) message = platform::hand_off_bytes(launch, launch_message_limit, encode_launch);
    if (message->bytes.size() > launch_message_limit)
      return Error{"the command line is too long to hand over to the running instance"};
    auto delivery = deliver(*address, message->bytes);
    if (!delivery) return delivery.error();
    if (*delivery == Delivery::delivered)
      return Claim{message->program_only ? HandOff::handed_over_program_only : HandOff::handed_over, nullptr};
    // A holder that reads no activation token takes the launch without it.
    if (*delivery == Delivery::not_taken && !launch.activation_token.empty()) {
      Launch plain = launch;
      plain.activation_token.clear();
      message = platform::hand_off_bytes(plain, launch_message_limit, encode_launch);
    }
    g_usleep(retry_step_us);
  }
}

}  // namespace zorvo::freedesktop
