// The windows' remembered places: the sanity rules, the file, and the
// engine restoring and saving them through the backend.
#include "shell/window_state.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "shell/zoom_levels.h"

namespace zorvo::shell {
namespace {

using platform::Monitor;
using platform::WindowGeometry;
using testing::MemoryBackend;

// Cases leave out the fields they do not need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The program's own window: 1280 x 800, at least 800 x 600.
context::WindowConfig configured() {
  context::WindowConfig config = context::make_app_context().value().config.windows.at(0);
  config.center = true;
  return config;
}

const std::vector<Monitor> two_monitors{{"left", {0, 0, 1920, 1050}}, {"right", {1920, 0, 1280, 1024}}};

struct Case {
  const char* what;
  SavedWindow saved;
  bool restorable;
};

TEST(WindowState, OnlyASanePlaceIsRestored) {
  const Case cases[] = {
      {"on the first monitor", {100, 50, 1280, 800, false, "left"}, true},
      {"across both, mostly on", {1500, 100, 1000, 700, false, "left"}, true},
      {"on the second monitor", {2000, 10, 900, 700, false, "right"}, true},
      {"at the configured minimum", {0, 0, 800, 600}, true},
      {"no position kept", {std::nullopt, std::nullopt, 1000, 700}, true},
      {"maximized", {0, 0, 1920, 1050, true}, true},
      {"off every monitor", {4000, 2000, 1280, 800}, false},
      {"where a monitor was unplugged", {-2000, 0, 1280, 800, false, "gone"}, false},
      {"mostly below the screens", {100, 700, 1000, 800}, false},
      {"mostly left of the screens", {-700, 100, 1000, 800}, false},
      {"narrower than the minimum", {0, 0, 799, 700}, false},
      {"lower than the minimum", {0, 0, 900, 599}, false},
      {"no size", {0, 0, 0, 0}, false},
      {"a negative size", {0, 0, -1280, -800}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(restorable(c.saved, configured(), two_monitors), c.restorable) << c.what;
  EXPECT_FALSE(restorable({0, 0, 1280, 800}, configured(), {})) << "no monitor at all";
  auto limited = configured();
  limited.maxWidth = 1000;
  EXPECT_FALSE(restorable({0, 0, 1280, 800}, limited, two_monitors)) << "wider than the maximum";
}

TEST(WindowState, TheFileRoundTripsAndMalformedEntriesAreDropped) {
  const SavedWindows windows{{"main", {-10.5, 20, 1000, 700, true, "HDMI-1", 1.25}},
                             {"other", {std::nullopt, std::nullopt, 900, 650, false, ""}}};
  EXPECT_EQ(parse_saved_windows(saved_windows_text(windows)), windows);

  for (const char* text : {"", "{", "null", "[]", "\"main\"", "{\"main\":{\"width\":\"wide\",\"height\":1}}",
                           "\xff\xfe{}", "{\"main\":{\"x\":1,\"width\":900,\"height\":700}}",
                           "{\"main\":{\"width\":900,\"height\":700,\"maximized\":1}}",
                           "{\"main\":{\"width\":900,\"height\":700,\"monitor\":[]}}", "{\"main\":[900,700]}",
                           "{\"main\":{\"width\":900,\"height\":700,\"zoom\":\"big\"}}"})
    EXPECT_TRUE(parse_saved_windows(text).empty()) << text;
  const auto kept = parse_saved_windows(R"({"bad": 3, "main": {"width": 900, "height": 700, "extra": true}})");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at("main"), (SavedWindow{std::nullopt, std::nullopt, 900, 700}));
}

// Browsers' steps; a level kept from elsewhere goes to the next step.
TEST(WindowState, ZoomStepsFromThirtyToThreeHundredPercent) {
  using platform::ZoomChange;
  const struct {
    double from;
    ZoomChange change;
    double to;
  } cases[] = {
      {1.0, ZoomChange::in, 1.1},   {1.0, ZoomChange::out, 0.9},   {0.67, ZoomChange::in, 0.8},
      {3.0, ZoomChange::in, 3.0},   {0.3, ZoomChange::out, 0.3},   {1.05, ZoomChange::in, 1.1},
      {1.05, ZoomChange::out, 1.0}, {2.5, ZoomChange::reset, 1.0}, {9.0, ZoomChange::keep, 3.0},
      {0.0, ZoomChange::keep, 0.3}, {std::nan(""), ZoomChange::keep, 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(zoomed(c.from, c.change), c.to) << c.from << " " << int(c.change);
}

TEST(WindowState, PlacedAtTakesTheSavedPlaceOverTheConfiguredOne) {
  const auto config = placed_at(configured(), {300, 200, 1000, 700, true});
  EXPECT_EQ(config.x, 300);
  EXPECT_EQ(config.y, 200);
  EXPECT_EQ(config.width, 1000);
  EXPECT_EQ(config.height, 700);
  EXPECT_TRUE(config.maximized);
  EXPECT_FALSE(config.center);
  // Where the desktop places windows, it still does.
  const auto unplaced = placed_at(configured(), {std::nullopt, std::nullopt, 1000, 700});
  EXPECT_FALSE(unplaced.x);
  EXPECT_TRUE(unplaced.center);
}

class Scratch {
 public:
  Scratch() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("zorvo-window-state-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

WindowGeometry at(double x, double y, double width, double height) {
  WindowGeometry geometry;
  geometry.bounds = {x, y, width, height};
  geometry.monitor = "screen";
  return geometry;
}

class RememberedPlace : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return scratch_.path() / "ai.zorvo.desktop" / "window-state.json"; }
  // One run of the program, with `body` while it runs.
  void run(const std::function<void(MemoryBackend&)>& body = [](MemoryBackend&) {}) {
    backend_ = std::make_unique<MemoryBackend>();
    backend_->state_directory = scratch_.path();
    (void)testing::while_running(*backend_, Builder(), [&](AppHandle) { body(*backend_); });
  }
  const context::WindowConfig& created() { return backend_->window_configs.at("main"); }

  Scratch scratch_;
  std::unique_ptr<MemoryBackend> backend_;
};

TEST_F(RememberedPlace, WhatSettledIsRestoredAtTheNextStart) {
  run([&](MemoryBackend& backend) {
    backend.report_geometry(at(10, 10, 900, 650));
    backend.report_geometry(at(300, 200, 1000, 700));
    // Nothing is written until the reports settle, and then once.
    EXPECT_FALSE(std::filesystem::exists(file()));
    backend.run_delayed();
    EXPECT_EQ(parse_saved_windows(read(file())).at("main"), (SavedWindow{300, 200, 1000, 700, false, "screen"}));
    EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"window-state.json"});
    // Maximized keeps the size to go back to; minimized and hidden change nothing.
    auto maximized = at(0, 0, 1920, 1080);
    maximized.maximized = true;
    backend.report_geometry(maximized);
    auto minimized = at(-32000, -32000, 160, 28);
    minimized.minimized = true;
    backend.report_geometry(minimized);
    auto hidden = at(0, 0, 1, 1);
    hidden.visible = false;
    backend.report_geometry(hidden);
  });
  // Quitting wrote what had not settled yet.
  run();
  EXPECT_EQ(created().x, 300);
  EXPECT_EQ(created().y, 200);
  EXPECT_EQ(created().width, 1000);
  EXPECT_EQ(created().height, 700);
  EXPECT_TRUE(created().maximized);
  EXPECT_FALSE(created().center);
}

TEST_F(RememberedPlace, WithoutAPositionOnlyTheSizeIsRestored) {
  run([&](MemoryBackend& backend) {
    auto unplaced = at(0, 0, 1000, 700);
    unplaced.has_position = false;
    backend.report_geometry(unplaced);
  });
  run();
  EXPECT_FALSE(created().x);
  EXPECT_EQ(created().width, 1000);
}

TEST_F(RememberedPlace, ABadFileGivesTheConfiguredGeometry) {
  const auto config = context::make_app_context().value().config.windows.at(0);
  const std::string off_screen = R"({"main": {"x": 5000, "y": 5000, "width": 1000, "height": 700}})";
  for (std::string_view text : {std::string_view(off_screen), std::string_view("{\"main\": {\"x\": 1"),
                                std::string_view("\0\0\0\0", 4)}) {
    write(file(), text);
    run();
    EXPECT_EQ(created().x, config.x) << text;
    EXPECT_EQ(created().width, config.width) << text;
    EXPECT_EQ(created().height, config.height) << text;
    EXPECT_EQ(created().maximized, config.maximized) << text;
  }
}

TEST_F(RememberedPlace, AFolderInTheFilesPlaceIsNeitherReadNorReplaced) {
  std::filesystem::create_directories(file() / "inside");
  run([&](MemoryBackend& backend) {
    backend.report_geometry(at(300, 200, 1000, 700));
    backend.run_delayed();
  });
  EXPECT_EQ(created().width, 1280);
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"window-state.json"});
}

#ifndef _WIN32
// What another program of the user may put where the file goes: the save
// writes neither through a link nor into a pipe, and the start neither waits
// on a pipe nor reads a file larger than any the program writes.
TEST_F(RememberedPlace, WhatIsPutInTheFilesWayIsNeitherFollowedNorWaitedFor) {
  const std::filesystem::path target = scratch_.path() / "target";
  const std::string saved = R"({"main": {"x": 300, "y": 200, "width": 1000, "height": 700}})";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::vector<std::string> left;  // in the folder after the run
    bool ignored_in_words;          // one line on standard error at the start
  } cases[] = {
      {"a link in the file's place",
       [&] { std::filesystem::create_symlink(target, file()); }, {"window-state.json"}, false},
      {"a link where the temporary file once was",
       [&] { std::filesystem::create_symlink(target, file().string() + ".new"); },
       {"window-state.json", "window-state.json.new"}, false},
      {"a pipe in the file's place",
       [&] { ASSERT_EQ(mkfifo(file().c_str(), 0600), 0); }, {"window-state.json"}, true},
      {"a pipe where the temporary file once was",
       [&] { ASSERT_EQ(mkfifo((file().string() + ".new").c_str(), 0600), 0); },
       {"window-state.json", "window-state.json.new"}, false},
      {"a file larger than the limit",
       [&] { write(file(), saved + std::string(state_file_limit, ' ')); }, {"window-state.json"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(scratch_.path());
    std::filesystem::create_directories(file().parent_path());
    write(target, "the target's own text");
    c.plant();
    ::testing::internal::CaptureStderr();
    run([&](MemoryBackend& backend) {
      backend.report_geometry(at(300, 200, 1000, 700));
      backend.run_delayed();
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(created().width, 1280) << "nothing was read";
    EXPECT_EQ(read(target), "the target's own text");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
    EXPECT_EQ(parse_saved_windows(read(file())).at("main").width, 1000);
    EXPECT_EQ(names_in(file().parent_path()), c.left);
    EXPECT_EQ(said.find("Ignoring the saved window state: ") != std::string::npos, c.ignored_in_words) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  // A file at the limit is still the program's.
  std::string padded = saved;
  padded.resize(state_file_limit, ' ');
  write(file(), padded);
  run();
  EXPECT_EQ(created().width, 1000);
}
#endif

TEST_F(RememberedPlace, NoStateFolderKeepsNothing) {
  MemoryBackend backend;
  (void)testing::while_running(backend, Builder(), [&](AppHandle) {
    backend.report_geometry(at(300, 200, 1000, 700));
    backend.run_delayed();
  });
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

}  // namespace
}  // namespace zorvo::shell
