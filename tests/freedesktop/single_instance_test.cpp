#include "platform/freedesktop/instance_socket.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/freedesktop/launch_message.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using zorvo::platform::HandOff;
using zorvo::platform::Launch;
using zorvo::freedesktop::claim_single_instance;
using zorvo::freedesktop::encode_launch;

constexpr char identifier[] = "ai.zorvo.test";

// A probe process (see single_instance_probe.cpp) with its output piped.
class Probe {
 public:
  Probe(GSubprocessLauncher* launcher, std::vector<std::string> arguments) {
    std::vector<const char*> argv{ZORVO_PROBE};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    EXPECT_TRUE(process_) << (error ? error->message : "");
    g_clear_error(&error);
    if (process_) output_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  Probe(Probe&& other) noexcept
      : process_(std::exchange(other.process_, nullptr)), output_(std::exchange(other.output_, nullptr)) {}
  ~Probe() {
    if (!process_) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(output_);
    g_object_unref(process_);
  }

  // The next line of output; empty at its end.
  std::string line() {
    if (!process_) return {};
    gchar* text = g_data_input_stream_read_line(output_, nullptr, nullptr, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }
  std::string pid() const { return process_ ? g_subprocess_get_identifier(process_) : ""; }
  int exit_status() {
    if (!process_ || !g_subprocess_wait(process_, nullptr, nullptr)) return -1;
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* output_ = nullptr;
};

std::string escaped(const std::string& text) {
  gchar* escaped = g_strescape(text.c_str(), nullptr);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// The running instance's address for `identifier` in this process's
// runtime directory.
sockaddr_un endpoint(const char* name = identifier) {
  auto abstract = zorvo::freedesktop::instance_endpoint_name(name);
  EXPECT_TRUE(abstract) << abstract.error().text;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (abstract) std::memcpy(address.sun_path + 1, abstract->data(), abstract->size());
  return address;
}
socklen_t length_of(const sockaddr_un& address) {
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(address.sun_path + 1));
}
int connect_to(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length_of(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
// Bound, and listening only when asked: a holder that is still starting.
int bind_to(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), length_of(address)), 0) << std::strerror(errno);
  return fd;
}

// Sends `bytes` over a connection of its own; what came back, or nothing
// when no connection could be made.
std::optional<std::string> send_raw(const std::string& bytes) {
  int fd = connect_to(endpoint());
  if (fd < 0) return std::nullopt;
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // A peer closing early is what some cases expect.
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(count));
  close(fd);
  return answer;
}

// What /proc tells of a process.
std::size_t open_descriptors(const std::string& pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd")) ++count;
  return count;
}
double cpu_seconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Every case gets a runtime directory of its own.
class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    runtime_ = scratch_.string();
    launcher_ = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    g_subprocess_launcher_setenv(launcher_, "XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
    g_setenv("XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
  }
  void TearDown() override {
    g_object_unref(launcher_);
    g_unsetenv("XDG_RUNTIME_DIR");
  }

  Probe start(std::vector<std::string> arguments) { return Probe(launcher_, std::move(arguments)); }

  zorvo::testing::ScratchDirectory scratch_{"zorvo-single-instance-XXXXXX"};
  std::string runtime_;
  GSubprocessLauncher* launcher_ = nullptr;
};

TEST_F(SingleInstance, SecondLaunchHandsOverOnlyAfterTheCallbackRan) {
  g_subprocess_launcher_setenv(launcher_, "ZORVO_PROBE_MARKER", (runtime_ + "/callback-ran").c_str(), TRUE);
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");

  // Its arguments and working directory hold the bytes a text form mangles.
  std::string working = runtime_ + "/a|b\nc";
  fs::create_directory(working);
  g_subprocess_launcher_set_cwd(launcher_, working.c_str());
  Probe second = start({identifier, "1", "zorvo://auth/callback?x=1|2", "", "two\nlines", "Zoë"});
  EXPECT_EQ(second.line(), "handed after-callback");
  EXPECT_EQ(second.exit_status(), 0);

  std::string expected = "launch " + escaped(working);
  for (const char* argument : {ZORVO_PROBE, identifier, "1", "zorvo://auth/callback?x=1|2", "", "two\nlines", "Zoë"})
    expected += "\t" + escaped(argument);
  EXPECT_EQ(first.line(), expected);
  EXPECT_EQ(first.exit_status(), 0);
}

TEST_F(SingleInstance, SimultaneousStartsEndInOneInstance) {
  constexpr int starts = 6;
  std::vector<Probe> probes;
  probes.reserve(starts);
  for (int i = 0; i < starts; ++i) probes.emplace_back(start({identifier, std::to_string(starts - 1)}));
  int first = -1, handed = 0;
  for (int i = 0; i < starts; ++i) {
    std::string said = probes[i].line();
    if (said == "first") first = i;
    handed += said == "handed";
  }
  ASSERT_NE(first, -1);
  EXPECT_EQ(handed, starts - 1);
  for (int i = 0; i < starts - 1; ++i) EXPECT_EQ(probes[first].line().substr(0, 7), "launch ");
  EXPECT_EQ(probes[first].exit_status(), 0);
}

TEST_F(SingleInstance, AnEndedInstanceLeavesNothingBehind) {
  Probe killed = start({identifier, "1"});
  ASSERT_EQ(killed.line(), "first");
  kill(std::stoi(killed.pid()), SIGKILL);
  EXPECT_EQ(killed.exit_status(), -1);

  auto started = std::chrono::steady_clock::now();
  Probe next = start({identifier, "0"});
  EXPECT_EQ(next.line(), "first");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "nothing to wait for";
}

// Cleaners and careless users empty the runtime directory while the
// instance runs; the endpoint lives in no directory.
TEST_F(SingleInstance, SurvivesTheRuntimeDirectoryBeingEmptied) {
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");
  for (const auto& entry : fs::directory_iterator(runtime_)) fs::remove_all(entry.path());

  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);
}

// A start that cannot bind the name knows the holder lives: it waits for the
// holder to listen or to end, and never runs beside it.
TEST_F(SingleInstance, AHolderThatLivesIsNeverDuplicated) {
  const sockaddr_un address = endpoint();
  {
    // Still starting, then gone: the waiter takes over.
    int holder = bind_to(address);
    Probe waiter = start({identifier, "0"});
    g_usleep(300'000);
    close(holder);
    EXPECT_EQ(waiter.line(), "first");
    EXPECT_EQ(waiter.exit_status(), 0);
  }
  {
    // Still starting, then listening: the waiter hands over.
    int holder = bind_to(address);
    Probe waiter = start({identifier, "0", "zorvo://late"});
    g_usleep(300'000);
    ASSERT_EQ(listen(holder, 1), 0);
    int peer = accept(holder, nullptr, nullptr);
    std::string message;
    char buffer[4096];
    for (ssize_t count; (count = read(peer, buffer, sizeof buffer)) > 0;) message.append(buffer, std::size_t(count));
    auto launch = zorvo::freedesktop::decode_launch(message);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->arguments.back(), "zorvo://late");
    const char answer = 1;
    EXPECT_EQ(write(peer, &answer, 1), 1);
    EXPECT_EQ(waiter.line(), "handed");
    close(peer);
    close(holder);
  }
  {
    // Never listening: the waiter gives up with a reason, not as a second
    // instance.
    int holder = bind_to(address);
    Probe waiter = start({identifier, "0"});
    std::string said = waiter.line();
    EXPECT_TRUE(said.starts_with("error ")) << said;
    EXPECT_NE(said.find("does not take the launch"), std::string::npos) << said;
    EXPECT_EQ(waiter.exit_status(), 2);
    close(holder);
  }
}

TEST_F(SingleInstance, RunningInstanceShrugsOffBadPeers) {
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");

  // Each is closed without an answer and reaches no callback.
  std::string valid = encode_launch({{"prog", "from a bad peer"}, "/"});
  const std::pair<const char*, std::string> refused[] = {
      {"garbage", "not a launch message"},
      {"truncated", valid.substr(0, valid.size() - 2)},
      {"trailing bytes", valid + "!"},
      {"oversized", std::string(100 * 1024, 'x')},
  };
  for (const auto& [name, bytes] : refused) EXPECT_EQ(send_raw(bytes), "") << name;

  // A silent peer holds its connection open meanwhile without stalling the
  // instance.
  int silent = connect_to(endpoint());
  ASSERT_GE(silent, 0);

  if (getuid() == 0) {
    // Any user can reach an abstract name; another one is refused by its uid.
    const sockaddr_un address = endpoint();
    pid_t child = fork();
    if (child == 0) {
      // Only system calls here: the parent has threads.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length_of(address)) != 0) _exit(11);
      // Refused at once, the write may already fail.
      send(fd, valid.data(), valid.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      char answer;
      _exit(read(fd, &answer, 1) <= 0 ? 0 : 13);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  std::string launch = first.line();
  EXPECT_NE(launch.find(ZORVO_PROBE), std::string::npos) << launch;
  EXPECT_EQ(first.exit_status(), 0) << "the first callback came from the probe, not from a bad peer";
  close(silent);
}

// Another user who took the name first gets nothing of ours.
TEST_F(SingleInstance, RefusesAnEndpointHeldByAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const sockaddr_un address = endpoint();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length_of(address)) != 0 || listen(fd, 4) != 0)
      _exit(11);
    (void)!write(ready[1], "r", 1);
    int peer = accept(fd, nullptr, nullptr);
    char byte;
    // The launch must not arrive.
    _exit(peer >= 0 && read(peer, &byte, 1) <= 0 ? 0 : 13);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  Probe second = start({identifier, "0", "zorvo://auth/callback?code=secret"});
  std::string said = second.line();
  EXPECT_TRUE(said.starts_with("error ")) << said;
  EXPECT_NE(said.find("another user"), std::string::npos) << said;
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// Silent peers take one hand-off slot each, never more than the cap, and
// the instance serves launches again once they go.
TEST_F(SingleInstance, CapsConcurrentHandOffs) {
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");
  const std::size_t idle = open_descriptors(first.pid());
  const sockaddr_un address = endpoint();
  std::vector<int> silent;
  for (std::size_t i = 0; i < zorvo::freedesktop::max_concurrent_hand_offs + 10; ++i) {
    silent.push_back(connect_to(address));
    ASSERT_GE(silent.back(), 0) << i;
  }
  g_usleep(300'000);
  EXPECT_EQ(open_descriptors(first.pid()) - idle, zorvo::freedesktop::max_concurrent_hand_offs);

  for (int fd : silent) close(fd);
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);
}

// Another program of the user holding many connections open (more than the
// slots and the kernel's queue together) delays no later start: it is handed
// over while most of those connections are still held, where waiting its turn
// behind them would have meant each being dropped at its deadline first.
TEST_F(SingleInstance, HeldConnectionsDelayNoHandOff) {
  // Two launches: it stays, and so do the connections it holds, after the first.
  Probe first = start({identifier, "2"});
  ASSERT_EQ(first.line(), "first");
  const sockaddr_un address = endpoint();
  std::vector<int> held;
  for (std::size_t i = 0; i < 2 * zorvo::freedesktop::max_concurrent_hand_offs + 64; ++i) {
    held.push_back(connect_to(address));
    ASSERT_GE(held.back(), 0) << i;
  }
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(second.exit_status(), 0);
  std::size_t still_held = 0;
  for (int fd : held) {
    pollfd poll_fd{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&poll_fd, 1, 0) == 0) ++still_held;
  }
  EXPECT_GE(still_held, zorvo::freedesktop::max_concurrent_hand_offs / 2);
  for (int fd : held) close(fd);
  Probe third = start({identifier, "1"});
  EXPECT_EQ(third.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);
}

// With its descriptor table full, the instance leaves queued peers waiting
// instead of retrying accept in a busy loop, and serves again once
// descriptors are free.
TEST_F(SingleInstance, AFullDescriptorTableMakesAcceptBackOff) {
  g_subprocess_launcher_setenv(launcher_, "ZORVO_PROBE_SPARE_FILES", "3", TRUE);
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");
  const sockaddr_un address = endpoint();
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(connect_to(address));
  g_usleep(200'000);
  const double before = cpu_seconds(first.pid());
  g_usleep(1'000'000);
  // A busy loop takes whatever CPU the machine gives it (a loaded 2-core
  // machine gave it a quarter of a second); waiting takes next to none.
  EXPECT_LT(cpu_seconds(first.pid()) - before, 0.05) << "accept spins on a full descriptor table";

  for (int fd : silent) close(fd);
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);
}

// An ending instance first stops: a launch already queued reaches no
// callback and waits; once the endpoint is destroyed, it runs on its own.
TEST_F(SingleInstance, AStoppedEndpointCallsNothingAndDestroyedFreesTheName) {
  int calls = 0;
  auto claimed = claim_single_instance(identifier, Launch{{"prog"}, "/"}, [&](Launch) { ++calls; });
  ASSERT_TRUE(claimed) << claimed.error().text;
  ASSERT_EQ(claimed->hand_off, HandOff::first_instance);
  Probe queued = start({identifier, "0"});
  g_usleep(300'000);  // connected and sent, not yet accepted: nothing ran the main context
  claimed->endpoint->stop();
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  g_usleep(300'000);
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(queued.pid().empty()) << "the queued start ran while the instance still lived";

  claimed->endpoint.reset();
  EXPECT_EQ(queued.line(), "first") << "the queued start runs on its own once the instance has gone";
  EXPECT_EQ(queued.exit_status(), 0);
  EXPECT_EQ(calls, 0);
}

// Without a runtime directory instances are kept apart by the temporary
// directory.
TEST_F(SingleInstance, UsesTheTemporaryDirectoryWithoutRuntimeDirectory) {
  g_subprocess_launcher_unsetenv(launcher_, "XDG_RUNTIME_DIR");
  g_subprocess_launcher_setenv(launcher_, "TMPDIR", runtime_.c_str(), TRUE);
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);

  g_subprocess_launcher_setenv(launcher_, "TMPDIR", (runtime_ + "/elsewhere").c_str(), TRUE);
  Probe apart = start({identifier, "0"});
  EXPECT_EQ(apart.line(), "first");
}

TEST_F(SingleInstance, TheLengthLimitHoldsOnlyForTheHandOff) {
  const std::string long_link = "zorvo://auth/callback?code=" + std::string(70 * 1024, 'x');
  Probe first = start({identifier, "1", long_link});
  ASSERT_EQ(first.line(), "first") << "a first start takes any command line";
  // Too long to hand over: the running instance gets the program alone.
  Probe too_long = start({identifier, "1", long_link});
  EXPECT_EQ(too_long.line(), "handed program only");
  const std::string handed = first.line();
  EXPECT_TRUE(handed.starts_with("launch ")) << handed.substr(0, 200);
  EXPECT_TRUE(handed.ends_with("\t" + escaped(ZORVO_PROBE))) << handed.substr(0, 200);
  EXPECT_EQ(std::count(handed.begin(), handed.end(), '\t'), 1) << handed.substr(0, 200);
  EXPECT_EQ(first.exit_status(), 0);

  Probe again = start({identifier, "1"});
  ASSERT_EQ(again.line(), "first");
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(again.exit_status(), 0);

  const std::vector<std::string> bad_identifiers = {"",           "../escape", "a/b", ".hidden",
                                                   {"nul\0inside", 10}, std::string(80, 'x')};
  for (const std::string& bad : bad_identifiers)
    EXPECT_FALSE(claim_single_instance(bad, Launch{{"prog"}, "/"}, [](Launch) {})) << bad;
}

}  // namespace
