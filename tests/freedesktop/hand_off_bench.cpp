// What a second launch costs: the hand-off itself (connect, send, wait for
// the running instance's callback and answer), and a whole second process.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <string>

#include "platform/freedesktop/instance_socket.h"
#include "scratch_directory.h"

namespace {

constexpr char identifier[] = "ai.zorvo.bench";

// A running instance (the probe) in a runtime directory of the benchmark's own.
class RunningInstance {
 public:
  RunningInstance() {
    // Setting the runtime directory in this process too makes the hand-offs measured below reach
    // the probe's endpoint.
    g_setenv("XDG_RUNTIME_DIR", runtime_.string().c_str(), TRUE);
    launcher_ = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    g_subprocess_launcher_setenv(launcher_, "ZORVO_PROBE_QUIET", "1", TRUE);
    // The probe is told to serve a billion launches, so it outlives every iteration.
    process_ = g_subprocess_launcher_spawn(launcher_, nullptr, ZORVO_PROBE, identifier, "1000000000", nullptr);
    GDataInputStream* output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    // Waiting for the probe's first line means it holds the instance before any iteration runs.
    g_free(g_data_input_stream_read_line(output, nullptr, nullptr, nullptr));  // "first"
    g_object_unref(output);
  }
  // A forced exit is needed because the probe never reaches its serve count.
  ~RunningInstance() {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
    g_object_unref(launcher_);
  }
  GSubprocessLauncher* launcher() { return launcher_; }

 private:
  zorvo::testing::ScratchDirectory runtime_{"zorvo-hand-off-XXXXXX"};
  GSubprocessLauncher* launcher_;
  GSubprocess* process_;
};

void BM_HandOff(benchmark::State& state) {
  RunningInstance instance;
  zorvo::platform::Launch launch{{"/usr/bin/zorvo-desktop", "zorvo://auth/callback?code=abc&state=def"}, "/home"};
  for (auto _ : state) {
    // The callback is never called here, because this process hands over instead of becoming the
    // instance. A failed claim, or one that was not handed over, marks the run as an error.
    auto claimed = zorvo::freedesktop::claim_single_instance(identifier, launch, [](zorvo::platform::Launch) {});
    if (!claimed || claimed->hand_off != zorvo::platform::HandOff::handed_over) state.SkipWithError("no hand-off");
  }
}
BENCHMARK(BM_HandOff)->Unit(benchmark::kMicrosecond);

void BM_SecondLaunchProcess(benchmark::State& state) {
  RunningInstance instance;
  // Silencing the output replaces the pipe, since the second processes' lines are not read.
  g_subprocess_launcher_set_flags(instance.launcher(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  for (auto _ : state) {
    GSubprocess* second = g_subprocess_launcher_spawn(instance.launcher(), nullptr, ZORVO_PROBE, identifier, "1",
                                                      "zorvo://auth/callback?code=abc", nullptr);
    // wait_check fails on any nonzero exit, which is what the probe returns when its claim fails.
    if (!g_subprocess_wait_check(second, nullptr, nullptr)) state.SkipWithError("second launch failed");
    g_object_unref(second);
  }
}
BENCHMARK(BM_SecondLaunchProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
