#include "platform/freedesktop/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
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

// Sends `bytes` over a connection of its own; what came back, or nothing
// when no connection could be made.
std::optional<std::string> send_raw(const std::string& socket_path, const std::string& bytes, bool end = true) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  // A peer closing early is what some cases expect.
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  if (end) shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(count));
  close(fd);
  return answer;
}

// Every case gets a runtime directory of its own.
class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    runtime_ = scratch_.string();
    directory_ = runtime_ + "/zorvo-desktop";
    socket_ = directory_ + "/" + identifier + ".sock";
    launcher_ = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    g_subprocess_launcher_setenv(launcher_, "XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
    g_setenv("XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
  }
  void TearDown() override {
    g_object_unref(launcher_);
    g_unsetenv("XDG_RUNTIME_DIR");
  }

  Probe start(std::vector<std::string> arguments) { return Probe(launcher_, std::move(arguments)); }
  void make_private_directory() { ASSERT_EQ(mkdir(directory_.c_str(), 0700), 0); }

  zorvo::testing::ScratchDirectory scratch_{"zorvo-single-instance-XXXXXX"};
  std::string runtime_, directory_, socket_;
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

TEST_F(SingleInstance, StaleSocketOfAnEndedInstanceIsReplaced) {
  make_private_directory();
  GError* error = nullptr;
  GSocket* stale = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
  GSocketAddress* address = g_unix_socket_address_new(socket_.c_str());
  ASSERT_TRUE(g_socket_bind(stale, address, FALSE, &error)) << error->message;
  g_object_unref(address);
  g_object_unref(stale);  // closed, its file left behind
  ASSERT_TRUE(fs::is_socket(socket_));

  Probe first = start({identifier, "1"});
  EXPECT_EQ(first.line(), "first");
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);
}

TEST_F(SingleInstance, LockHeldWithoutEndpointWaitsThenRunsAlone) {
  make_private_directory();
  int lock = open((directory_ + "/" + identifier + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  auto started = std::chrono::steady_clock::now();
  Probe waiter = start({identifier, "0"});
  EXPECT_EQ(waiter.line(), "first");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(waiter.exit_status(), 0);
  EXPECT_FALSE(fs::exists(socket_)) << "an independent instance must not take the endpoint";
  close(lock);
}

TEST_F(SingleInstance, WaiterTakesOverWhenTheStartingHolderEnds) {
  make_private_directory();
  int lock = open((directory_ + "/" + identifier + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  Probe waiter = start({identifier, "1"});
  g_usleep(300'000);
  close(lock);

  EXPECT_EQ(waiter.line(), "first");
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(waiter.exit_status(), 0);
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
  for (const auto& [name, bytes] : refused) EXPECT_EQ(send_raw(socket_, bytes), "") << name;

  // A silent peer holds its connection open meanwhile without stalling the
  // instance.
  int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  if (getuid() == 0) {
    // Another user who reaches the socket anyway is refused by its uid.
    for (const auto& path : {runtime_, directory_, socket_}) fs::permissions(path, fs::perms::all);
    pid_t child = fork();
    if (child == 0) {
      // Only system calls here: the parent has threads.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
      // Refused at once, the write may already fail.
      send(fd, valid.data(), valid.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      char answer;
      _exit(read(fd, &answer, 1) <= 0 ? 0 : 13);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    for (const auto& path : {runtime_, directory_}) fs::permissions(path, fs::perms::owner_all);
  }

  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  std::string launch = first.line();
  EXPECT_NE(launch.find(ZORVO_PROBE), std::string::npos) << launch;
  EXPECT_EQ(first.exit_status(), 0) << "the first callback came from the probe, not from a bad peer";
  close(silent);
}

TEST_F(SingleInstance, RefusesAPrivateDirectoryOthersCouldReach) {
  const std::pair<const char*, void (*)(const std::string&)> cases[] = {
      {"open to the group", [](const std::string& path) { mkdir(path.c_str(), 0750); }},
      {"open to everyone", [](const std::string& path) { mkdir(path.c_str(), 0777), chmod(path.c_str(), 0777); }},
      {"a symbolic link",
       [](const std::string& path) {
         mkdir((path + "-elsewhere").c_str(), 0700);
         symlink((path + "-elsewhere").c_str(), path.c_str());
       }},
      {"a file", [](const std::string& path) { close(creat(path.c_str(), 0600)); }},
      {"another user's", [](const std::string& path) { mkdir(path.c_str(), 0700), chown(path.c_str(), 65534, 65534); }},
  };
  for (const auto& [name, make] : cases) {
    if (std::string_view(name) == "another user's" && getuid() != 0) continue;
    fs::remove_all(directory_);
    make(directory_);
    auto claimed = claim_single_instance(identifier, Launch{{"prog"}, "/"}, [](Launch) {});
    EXPECT_FALSE(claimed) << name;
    EXPECT_FALSE(fs::exists(directory_ + "/" + identifier + ".lock")) << name;
  }
}

TEST_F(SingleInstance, UsesAPrivateDirectoryWithoutRuntimeDirectory) {
  g_subprocess_launcher_unsetenv(launcher_, "XDG_RUNTIME_DIR");
  g_subprocess_launcher_setenv(launcher_, "TMPDIR", runtime_.c_str(), TRUE);
  Probe first = start({identifier, "1"});
  ASSERT_EQ(first.line(), "first");
  Probe second = start({identifier, "1"});
  EXPECT_EQ(second.line(), "handed");
  EXPECT_EQ(first.exit_status(), 0);

  std::string directory = runtime_ + "/zorvo-desktop-" + std::to_string(getuid());
  struct stat status {};
  ASSERT_EQ(lstat(directory.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_socket(directory + "/" + identifier + ".sock"));
}

TEST_F(SingleInstance, RefusesWhatCannotBeHandedOver) {
  EXPECT_FALSE(claim_single_instance(identifier, Launch{{"prog", std::string(70 * 1024, 'x')}, "/"}, [](Launch) {}));
  for (const char* bad : {"", "../escape", "a/b", ".hidden"})
    EXPECT_FALSE(claim_single_instance(bad, Launch{{"prog"}, "/"}, [](Launch) {})) << bad;
}

}  // namespace
