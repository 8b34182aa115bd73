// A program that claims the single instance, for tests and benchmarks that
// need real second processes.
//
//   zorvo_single_instance_probe IDENTIFIER SERVE [ARGUMENT...]
//
// Prints "first" or "handed" (or "error TEXT"). As the first instance it then
// serves SERVE launches, printing "launch DIRECTORY<TAB>ARGUMENT<TAB>..." for
// each (escaped with g_strescape), and exits. With ZORVO_PROBE_MARKER set,
// the callback creates that file after a pause, and a handed-over process
// tells whether the file existed when the hand-off returned. With
// ZORVO_PROBE_QUIET set, launches are not printed. With ZORVO_PROBE_SPARE_FILES
// set to N, the first instance can open only N more descriptors.
#include <dirent.h>
#include <gio/gio.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/freedesktop/instance_socket.h"

namespace {

std::string escaped(const std::string& text) {
  gchar* escaped = g_strescape(text.c_str(), nullptr);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  zorvo::platform::Launch launch;
  launch.arguments.assign(argv, argv + argc);
  gchar* directory = g_get_current_dir();
  launch.working_directory = directory;
  g_free(directory);

  const char* marker = g_getenv("ZORVO_PROBE_MARKER");
  int remaining = std::atoi(argv[2]);
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
  auto claimed = zorvo::freedesktop::claim_single_instance(argv[1], launch, [&](zorvo::platform::Launch handed) {
    if (marker) {
      g_usleep(200'000);
      g_file_set_contents(marker, "", 0, nullptr);
    }
    if (!g_getenv("ZORVO_PROBE_QUIET")) {
      std::string line = "launch " + escaped(handed.working_directory);
      for (const auto& argument : handed.arguments) {
        line += '\t';
        line += escaped(argument);
      }
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    if (--remaining <= 0) g_main_loop_quit(loop.get());
  });
  if (!claimed) {
    std::printf("error %s\n", claimed.error().text.c_str());
    return 2;
  }
  if (claimed->hand_off == zorvo::platform::HandOff::handed_over_program_only) {
    std::printf("handed program only\n");
    return 0;
  }
  if (claimed->hand_off == zorvo::platform::HandOff::handed_over) {
    if (marker) std::printf("handed %s\n", g_file_test(marker, G_FILE_TEST_EXISTS) ? "after-callback" : "before-callback");
    else std::printf("handed\n");
    return 0;
  }
  if (const char* spare = g_getenv("ZORVO_PROBE_SPARE_FILES")) {
    int highest = 0;
    if (DIR* open_files = opendir("/proc/self/fd")) {
      while (dirent* entry = readdir(open_files)) highest = std::max(highest, std::atoi(entry->d_name));
      closedir(open_files);
    }
    const rlimit limit{rlim_t(highest + 1 + std::atoi(spare)), rlim_t(highest + 1 + std::atoi(spare))};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
  }
  std::printf("first\n");
  std::fflush(stdout);
  if (remaining <= 0) return 0;
  g_timeout_add_seconds(30, [](gpointer) -> gboolean { std::exit(3); }, nullptr);
  g_main_loop_run(loop.get());
  return 0;
}
