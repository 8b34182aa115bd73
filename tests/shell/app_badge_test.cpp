// The app badge as pages set it and the desktop shows it, and the call for
// attention a notification makes.
#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "shell/app.h"
#include "shell/app_badge.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using testing::MemoryBackend;

// Every page call in this file comes from this address, the web origin with a trailing slash, so
// the grant check admits it unless a case names another page.
const std::string web_page = std::string(build::web_origin) + "/";

// Flattens a badge result into one string the tables can compare. A failed result becomes "error",
// a plain mark becomes "mark/" plus its description, and a count becomes its shown text plus its
// description, so a count of 100 reads "99+/100 unread".
std::string shown(const Result<platform::Badge>& badge) {
  if (!badge) return "error";
  switch (badge->kind) {
    case platform::Badge::Kind::none: return "none";
    case platform::Badge::Kind::mark: return "mark/" + badge->description;
    case platform::Badge::Kind::count: return badge->text + "/" + badge->description;
  }
  // Reached only if the kind holds a value outside the three enumerators, because the switch has
  // no default.
  return "?";
}

// A count of 0 clears the badge, and an empty object asks for a plain mark without a number.
// Counts above 99 show as "99+" while the description keeps the exact figure. Anything else is an
// error: negatives, fractions, strings, null, an array, text that is not JSON, and counts past the
// largest accepted one.
TEST(AppBadge, WhatEachCallOfThePageScriptShows) {
  const struct {
    const char* args;
    const char* shows;
  } cases[] = {
      {R"({})", "mark/New activity"},
      {R"({"count":0})", "none"},
      {R"({"count":1})", "1/1 unread"},
      {R"({"count":99})", "99/99 unread"},
      {R"({"count":100})", "99+/100 unread"},
      {R"({"count":9007199254740991})", "99+/9007199254740991 unread"},
      // Nothing the script sends: a page calling the bridge itself.
      {R"({"count":9007199254740992})", "error"},
      {R"({"count":18446744073709551616})", "error"},
      {R"({"count":-1})", "error"},
      {R"({"count":1.5})", "error"},
      {R"({"count":"3"})", "error"},
      {R"({"count":null})", "error"},
      {R"([3])", "error"},
      {R"(not json)", "error"},
  };
  // Streaming c.args names the failing row, since the table itself has no labels.
  for (const auto& c : cases) EXPECT_EQ(shown(badge_of_arguments(c.args)), c.shows) << c.args;
}

// Only the web origin comes back from the grant table, so neither the shell's own pages nor a
// foreign page can set the badge.
TEST(AppBadge, OnlyTheWebOriginGetsTheApi) {
  EXPECT_EQ(badge_origins(context::grant_table), (std::vector<std::string>{std::string(build::web_origin)}));
}

// A tray to carry the mark, made while the loop runs.
void add_tray(AppHandle app) {
  // A one-pixel transparent image is enough for the tray to exist. Its pixels never matter to
  // these tests.
  platform::TrayIcon icon;
  icon.rgba = {0, 0, 0, 0};
  icon.width = icon.height = 1;
  // A failed ASSERT here returns only from add_tray. The calling test keeps running and is marked
  // failed.
  ASSERT_TRUE(app.create_tray(std::move(icon)));
}

// A geometry report where only the visible flag is set and every other field keeps its default,
// used to simulate hiding and showing the window.
platform::WindowGeometry shown_or_hidden(bool visible) {
  platform::WindowGeometry geometry;
  geometry.visible = visible;
  return geometry;
}

TEST(AppBadge, TheLauncherAndTheTrayFollowTheBadgeUntilQuit) {
  MemoryBackend backend;
  std::vector<std::string> replies;
  testing::while_running(backend, Builder(), [&](AppHandle app) {
    add_tray(app);
    // Clearing the log after the tray is made leaves only the lines that the badge calls cause.
    backend.log.clear();
    // These calls cover a repeat of 3, a refused -1, a count clipped to 99+, a plain mark, a clear
    // and a new count. The tray mark switches only when the badge goes between nothing and
    // something.
    for (const char* args : {R"({"count":3})", R"({"count":3})", R"({"count":-1})", R"({"count":150})", "{}",
                             R"({"count":0})", R"({"count":2})"}) {
      const auto reply = backend.call(std::string(set_badge_command), web_page, args);
      replies.push_back(reply.ok ? reply.body : "rejected");
    }
    // Refused by the grants: nothing changes.
    for (const char* page : {"https://evil.example/", "zorvo-shell://localhost/cannot-reach.html"})
      replies.push_back(backend.call(std::string(set_badge_command), page, R"({"count":9})").body);
  });
  // A bad count is rejected without touching the badge. The grant refusals carry their message in
  // the body, which is stored here without checking ok.
  EXPECT_EQ(replies, (std::vector<std::string>{"null", "null", "rejected", "null", "null", "null", "null",
                                               "Command plugin:window|set_badge_count not allowed by ACL",
                                               "Command plugin:window|set_badge_count not allowed by ACL"}));
  // The same badge again sends nothing; the run's last one is taken away
  // at quit.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"badge 3 3 unread", "tray_mark on",
                                                   "badge 99+ 150 unread", "badge mark New activity", "badge none",
                                                   "tray_mark off", "badge 2 2 unread", "tray_mark on",
                                                   "badge none"}));
}

// Here backend.badge_on_window is set. The trace shows the tray mark going on when the window is
// hidden and off when it is shown, while the badge itself is sent once.
TEST(AppBadge, WhereTheBadgeNeedsAShownWindowTheTrayCarriesItWhileHidden) {
  MemoryBackend backend;
  backend.badge_on_window = true;
  testing::while_running(backend, Builder(), [&](AppHandle app) {
    add_tray(app);
    backend.log.clear();
    backend.call(std::string(set_badge_command), web_page, R"({"count":4})");
    // The hide, show and hide sequence gives tray mark on, off and on again. Clearing the count
    // afterwards sends "badge none" and takes the mark away.
    backend.report_geometry(shown_or_hidden(false));
    backend.report_geometry(shown_or_hidden(true));
    backend.report_geometry(shown_or_hidden(false));
    backend.call(std::string(set_badge_command), web_page, R"({"count":0})");
  });
  // The window's place is saved meanwhile; only the badge matters here.
  std::erase_if(backend.log, [](const std::string& line) { return line.starts_with("post_delayed"); });
  EXPECT_EQ(backend.log, (std::vector<std::string>{"badge 4 4 unread", "tray_mark on", "tray_mark off",
                                                   "tray_mark on", "badge none", "tray_mark off"}));
}

// The number in each "show_notification" line rises per notification. Only the first one of a
// burst that arrives while the window is inactive asks for attention.
TEST(Attention, ANotificationBehindAsksOncePerBurstUntilTheWindowIsActivated) {
  MemoryBackend backend;
  testing::while_running(backend, std::move(Builder().plugin(Notifications{})), [&](AppHandle) {
    // Permission is requested before notify is called, and the log is cleared afterwards, so
    // neither step appears in the trace.
    backend.call("plugin:notification|request_permission", web_page);
    backend.windows.at("main")->active = false;
    backend.log.clear();
    const auto notify = [&] { backend.call("plugin:notification|notify", web_page, R"({"title":"T"})"); };
    notify();
    notify();
    // Activating the window takes the attention request away, which is the "attention main off"
    // line. Marking the window inactive again lets the fourth notification ask anew.
    backend.activate();
    // Seen: the next one while the window is active asks nothing.
    notify();
    backend.windows.at("main")->active = false;
    notify();
  });
  EXPECT_EQ(backend.log, (std::vector<std::string>{"show_notification 1 T | ", "attention main on",
                                                   "show_notification 2 T | ", "attention main off",
                                                   "show_notification 3 T | ", "show_notification 4 T | ",
                                                   "attention main on"}));
}

}  // namespace
}  // namespace zorvo::shell
