#include "signin/signin.h"

#include <gtest/gtest.h>

#include "lib/run.h"
#include "memory_backend.h"
#include "running_app.h"
#include "zorvo/build_settings.h"

namespace zorvo::signin {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::MemoryBackend;

const std::string origin = std::string(build::web_origin);
const std::string web_page = origin + "/";

std::string eval_of(const std::string& address) { return "eval main " + navigation_script(address); }

struct Announcement {
  std::string name;
  std::string payload;
  std::string out;                   // what the listener writes
  std::vector<std::string> requests;  // what it asks of the window
};

void PrintTo(const Announcement& a, std::ostream* os) { *os << a.payload; }

class DeepLinkListener : public ::testing::TestWithParam<Announcement> {};

TEST_P(DeepLinkListener, LogsAndForwardsAuthCallbacks) {
  const Announcement& a = GetParam();
  MemoryBackend backend;
  std::string out;
  auto requests = testing::while_running(backend, shell::Builder().plugin(shell::DeepLink{}), [&](shell::AppHandle app) {
    CaptureStdout();
    on_deep_link(app, a.payload);
    out = GetCapturedStdout();
  });
  EXPECT_EQ(out, a.out);
  EXPECT_EQ(requests, a.requests);
}

const std::string received = "[zorvo-desktop] deep link received: ";
const std::string code_present = "[zorvo-desktop] auth callback deep link \u2014 code present: ";

INSTANTIATE_TEST_SUITE_P(
    Payloads, DeepLinkListener,
    ::testing::Values(
        Announcement{"EmptyArray", "[]", "", {}},
        Announcement{"NotJson", "zorvo://auth/callback?code=1", "", {}},
        Announcement{"NotAnArray", R"({"url":"zorvo://auth/callback"})", "", {}},
        Announcement{"TrailingText", R"(["zorvo://auth/callback?code=1"] x)", "", {}},
        // One bad element drops the whole announcement, valid links included.
        Announcement{"RelativeElement", R"(["zorvo://auth/callback?code=1", "/relative"])", "", {}},
        Announcement{"EmptyStringElement", R"(["zorvo://auth/callback?code=1", ""])", "", {}},
        Announcement{"NumberElement", R"(["zorvo://auth/callback?code=1", 7])", "", {}},
        Announcement{"WhitespaceAround", " \n[\"zorvo://other\"]\t ", received + "zorvo://other\n", {}},
        Announcement{"AuthCallback",
                     R"(["zorvo://auth/callback?code=abc&state=xyz"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?code=abc&state=xyz"), "show main", "restore main", "focus main"}},
        Announcement{"NoQuery", R"(["zorvo://auth/callback"])",
                     received + "zorvo://auth/callback\n" + code_present + "false\n",
                     {eval_of(origin + "/auth/callback?"), "show main", "restore main", "focus main"}},
        Announcement{"EmptyQuery", R"(["zorvo://auth/callback?"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?"), "show main", "restore main", "focus main"}},
        Announcement{"FragmentDropped", R"(["zorvo://auth/callback?code=1#part"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?code=1"), "show main", "restore main", "focus main"}},
        Announcement{"SchemeInCapitals", R"(["ZORVO://auth/callback?code=1"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?code=1"), "show main", "restore main", "focus main"}},
        // A link may carry a secret in any part but the address itself.
        Announcement{"CredentialsNotLogged", R"(["zorvo://user:password@auth/callback?code=1#frag"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?code=1"), "show main", "restore main", "focus main"}},
        Announcement{"UserNotLogged", R"(["zorvo://user@evil/p"])", received + "zorvo://evil/p\n", {}},
        Announcement{"HostInCapitals", R"(["zorvo://AUTH/callback?code=1"])", received + "zorvo://AUTH/callback\n", {}},
        // Only the link itself is a callback, compared part by part once parsed.
        Announcement{"MarkerInQuery", R"(["zorvo://other?next=zorvo://auth/callback"])", received + "zorvo://other\n", {}},
        Announcement{"MarkerAfterHost", R"(["zorvo://evil/?zorvo://auth/callback"])", received + "zorvo://evil/\n", {}},
        Announcement{"MarkerInPath", R"(["zorvo://evil/zorvo://auth/callback?code=1"])",
                     received + "zorvo://evil/zorvo://auth/callback\n", {}},
        Announcement{"LongerPath", R"(["zorvo://auth/callback/more?code=1"])",
                     received + "zorvo://auth/callback/more\n", {}},
        Announcement{"PathPrefix", R"(["zorvo://auth/callbacks?code=1"])", received + "zorvo://auth/callbacks\n", {}},
        Announcement{"OtherHost", R"(["zorvo://auth.evil/callback?code=1"])", received + "zorvo://auth.evil/callback\n", {}},
        Announcement{"NoHost", R"(["zorvo:auth/callback?code=1"])", received + "zorvo:auth/callback\n", {}},
        Announcement{"OtherScheme", R"(["https://auth/callback?code=1"])", received + "https://auth/callback\n", {}},
        Announcement{"DotSegmentsNormalised", R"(["zorvo://auth/x/../callback?code=1"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?code=1"), "show main", "restore main", "focus main"}},
        Announcement{"QuoteAndBackslash", R"(["zorvo://auth/callback?a='\\x"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {"eval main window.location.href = '" + origin + "/auth/callback?a=\\'\\\\x';", "show main",
                      "restore main", "focus main"}},
        Announcement{"SpacesAndLettersEncoded", R"(["zorvo://auth/callback?name=Zoë Smith"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?name=Zo%C3%AB%20Smith"), "show main", "restore main", "focus main"}},
        Announcement{"PipeInQuery", R"(["zorvo://auth/callback?state=a|b"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?state=a|b"), "show main", "restore main", "focus main"}},
        // Every request for one link comes before those of the next: the last wins.
        Announcement{"TwoCallbacks", R"(["zorvo://auth/callback?code=1", "zorvo://auth/callback?code=2"])",
                     received + "zorvo://auth/callback\n" + code_present + "true\n" + received +
                         "zorvo://auth/callback\n" + code_present + "true\n",
                     {eval_of(origin + "/auth/callback?code=1"), "show main", "restore main", "focus main",
                      eval_of(origin + "/auth/callback?code=2"), "show main", "restore main", "focus main"}}),
    [](const auto& info) { return info.param.name; });

TEST(DeepLinkListener, LogsEvenWithoutAMainWindow) {
  MemoryBackend backend;
  std::string out;
  auto requests = testing::while_running(backend, shell::Builder(), [&](shell::AppHandle app) {
    backend.destroy("main");
    CaptureStdout();
    on_deep_link(app, R"(["zorvo://auth/callback?code=1", "zorvo://x"])");
    out = GetCapturedStdout();
  });
  EXPECT_EQ(out, received + "zorvo://auth/callback\n" + code_present + "true\n" + received + "zorvo://x\n");
  EXPECT_TRUE(requests.empty());
}

TEST(DeepLinkListener, RefusedWindowRequestsDoNotStopTheRest) {
  MemoryBackend backend;
  backend.failures = {{"eval", "refused"}, {"show", "refused"}};
  auto requests = testing::while_running(backend, shell::Builder(), [&](shell::AppHandle app) {
    on_deep_link(app, R"(["zorvo://auth/callback?code=1"])");
  });
  EXPECT_EQ(requests, (std::vector<std::string>{eval_of(origin + "/auth/callback?code=1"), "show main", "restore main", "focus main"}));
}

TEST(NavigationScript, EscapesBackslashAndQuoteOnly) {
  EXPECT_EQ(navigation_script(R"(https://h/a'b\c"d)"), R"(window.location.href = 'https://h/a\'b\\c"d';)");
}

// --- The sign-in command

platform::Reply call(MemoryBackend& backend, std::vector<std::string>& requests, std::string command,
                     const std::string& from, std::string args = "{}") {
  platform::Reply reply;
  requests = testing::while_running(backend, shell::Builder().plugin(shell::UrlOpener{}).invoke_handler(handle_command),
                                    [&](shell::AppHandle) { reply = backend.call(command, from, args); });
  return reply;
}

TEST(SignInCommand, OpensTheLoginPageAndAnswersNull) {
  for (const std::string& from : {web_page, std::string("zorvo-shell://localhost/")}) {
    MemoryBackend backend;
    std::vector<std::string> requests;
    auto reply = call(backend, requests, "open_login_in_browser", from, R"({"ignored": ["args"]})");
    EXPECT_TRUE(reply.ok) << from;
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(requests, std::vector<std::string>{"open_url " + origin + "/login"});
  }
}

TEST(SignInCommand, PassesTheOpenersErrorToThePage) {
  MemoryBackend backend;
  backend.failures["open_url"] = "no application is registered for https";
  std::vector<std::string> requests;
  auto reply = call(backend, requests, "open_login_in_browser", web_page);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "no application is registered for https");
}

TEST(SignInCommand, OtherNamesAreNotFoundOrNotAllowed) {
  struct Case {
    std::string command, from, rejection;
  } cases[] = {
      // From a local page own commands skip the check and reach the handler.
      {"Open_login_in_browser", "zorvo-shell://localhost/", "Command Open_login_in_browser not found"},
      {"open_login_in_browser ", "zorvo-shell://localhost/", "Command open_login_in_browser  not found"},
      // From the web app the check comes first.
      {"open_login_in_browser ", web_page, "Command open_login_in_browser  not allowed by ACL"},
      {"OPEN_LOGIN_IN_BROWSER", web_page, "Command OPEN_LOGIN_IN_BROWSER not allowed by ACL"},
      {"open_login_in_browser", "https://evil.example/", "Command open_login_in_browser not allowed by ACL"},
  };
  for (const Case& c : cases) {
    MemoryBackend backend;
    std::vector<std::string> requests;
    auto reply = call(backend, requests, c.command, c.from);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, c.rejection);
    EXPECT_TRUE(requests.empty());
  }
}

// --- Links given at start and by later launches

TEST(LaunchLinks, AFirstStartsLinkReachesTheListenerAfterTheWindowExists) {
  MemoryBackend backend;
  backend.launch_info.arguments = {"zorvo-desktop", "zorvo://auth/callback?code=abc&state=xyz"};
  CaptureStdout();
  EXPECT_EQ(run(backend), testing::still_running);
  EXPECT_EQ(GetCapturedStdout(), received + "zorvo://auth/callback\n" + code_present + "true\n");
  const std::vector<std::string> tail(backend.log.end() - 3, backend.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{eval_of(origin + "/auth/callback?code=abc&state=xyz"), "show main",
                                           "restore main", "focus main"}));
}

TEST(LaunchLinks, OnlyOneLinkOfTheConfiguredSchemeIsAnnounced) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"zorvo-desktop", "https://example.com/auth/callback"},
           {"zorvo-desktop", "zorvo://auth/callback?code=1", "zorvo://auth/callback?code=2"},
           {"zorvo-desktop", "not a url"},
           {"zorvo-desktop"}}) {
    MemoryBackend backend;
    backend.launch_info.arguments = args;
    CaptureStdout();
    (void)run(backend);
    EXPECT_EQ(GetCapturedStdout(), "") << args.size();
  }
}

TEST(LaunchLinks, ASecondLaunchRevealsAndForwardsItsLink) {
  MemoryBackend backend;
  std::vector<std::string> requests;
  std::string out;
  backend.while_running = [&] {
    const std::size_t before = backend.log.size();
    CaptureStdout();
    backend.sink->on_second_launch({{"zorvo-desktop", "zorvo://auth/callback?state=a|b"}, "/tmp"});
    out = GetCapturedStdout();
    backend.sink->on_second_launch({{"zorvo-desktop"}, "/tmp"});
    requests.assign(backend.log.begin() + static_cast<std::ptrdiff_t>(before), backend.log.end());
  };
  (void)run(backend);
  EXPECT_EQ(out, received + "zorvo://auth/callback\n" + code_present + "true\n");
  EXPECT_EQ(requests, (std::vector<std::string>{"show main", "restore main", "focus main",
                                               eval_of(origin + "/auth/callback?state=a|b"), "show main",
                                               "restore main", "focus main", "show main", "restore main", "focus main"}));
}

}  // namespace
}  // namespace zorvo::signin
