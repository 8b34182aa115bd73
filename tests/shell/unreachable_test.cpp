// The window when the web app's service cannot be reached: which failures
// the shell answers with its own page, what it tries again and when, and
// what that page may call.
#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "shell/service_recovery.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using namespace std::chrono_literals;
using platform::LoadFailureKind;
using platform::NavigationFrame;
using platform::NavigationRequest;
using testing::MemoryBackend;

const std::string home = std::string(build::web_origin) + "/";
const std::string callback = std::string(build::web_origin) + "/auth/callback?code=1";
const std::string cannot_reach = "zorvo-shell://localhost/cannot-reach.html";
const std::string not_secure = "zorvo-shell://localhost/not-secure.html";
const std::string shell_origin = "zorvo-shell://localhost";
const std::string web_origin(build::web_origin);

NavigationRequest committed(std::string target, bool by_shell = false) {
  NavigationRequest request{std::move(target), NavigationFrame::top};
  request.committed = true;
  request.by_shell = by_shell;
  return request;
}

// The requests since the last look.
struct Watch {
  MemoryBackend& backend;
  std::size_t seen = 0;
  std::vector<std::string> next() {
    std::vector<std::string> lines(backend.log.begin() + std::ptrdiff_t(seen), backend.log.end());
    seen = backend.log.size();
    return lines;
  }
};

std::string fail(MemoryBackend& backend, std::string target, LoadFailureKind kind = LoadFailureKind::unreachable) {
  return backend.sink->on_load_failed(*backend.windows.at("main"), {std::move(target), kind});
}

// The newest delayed task, run as its time comes.
void wait_over(MemoryBackend& backend) {
  ASSERT_FALSE(backend.delayed.empty());
  auto task = backend.delayed.back();
  task();
}

TEST(ServiceRecovery, OnlyNetworkFailuresOfTheWebAppGetTheShellsPage) {
  struct Case {
    const char* what;
    std::string target;
    LoadFailureKind kind;
    std::string page;
  } cases[] = {
      {"unreachable start page", home, LoadFailureKind::unreachable, cannot_reach},
      {"a deep link's callback page", callback, LoadFailureKind::unreachable, cannot_reach},
      {"a certificate refused", home, LoadFailureKind::insecure, not_secure},
      {"redirects without end", home, LoadFailureKind::too_many_redirects, cannot_reach},
      {"a load stopped or turned into a download", home, LoadFailureKind::other, ""},
      {"another origin", "https://elsewhere.example/", LoadFailureKind::unreachable, ""},
      {"the same host on another port", "https://" + std::string(build::web_hostname) + ":1/",
       LoadFailureKind::unreachable, ""},
      {"the shell's own page", cannot_reach, LoadFailureKind::unreachable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBackend backend;
    std::string page;
    testing::while_running(backend, Builder(), [&](AppHandle) { page = fail(backend, c.target, c.kind); });
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(backend.delayed.size(), c.page.empty() ? 0u : 1u);
  }
}

TEST(ServiceRecovery, TriesTheFailedAddressAgainEverLessOftenUntilTheWebAppCommits) {
  MemoryBackend backend;
  testing::while_running(backend, Builder(), [&](AppHandle) {
    Watch watch{backend, backend.log.size()};
    EXPECT_EQ(fail(backend, callback), cannot_reach);
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"post_delayed 5000"}));
    backend.navigate(committed(cannot_reach, true));
    for (const char* wait : {"10000", "20000", "40000", "60000", "60000"}) {
      wait_over(backend);
      EXPECT_EQ(watch.next(), (std::vector<std::string>{"load main " + callback}));
      EXPECT_EQ(fail(backend, callback), cannot_reach);
      EXPECT_EQ(watch.next(), (std::vector<std::string>{std::string("post_delayed ") + wait}));
    }
    // The service answers: the app's page commits, and a wait still
    // pending ends in nothing.
    wait_over(backend);
    backend.navigate(committed(callback));
    watch.next();
    backend.sink->on_network_available();
    wait_over(backend);
    EXPECT_EQ(watch.next(), std::vector<std::string>{});
    // A later failure starts the schedule over.
    EXPECT_EQ(fail(backend, home), cannot_reach);
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"post_delayed 5000"}));
  });
}

TEST(ServiceRecovery, TheNetworkComingBackIsATryAtOnceButNotASecondMeanwhile) {
  MemoryBackend backend;
  testing::while_running(backend, Builder(), [&](AppHandle) {
    Watch watch{backend, backend.log.size()};
    backend.sink->on_network_available();
    EXPECT_EQ(watch.next(), std::vector<std::string>{});
    (void)fail(backend, home);
    watch.next();
    backend.sink->on_network_available();
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"load main " + home}));
    backend.sink->on_network_available();
    EXPECT_EQ(watch.next(), std::vector<std::string>{});
    // The wait that the try replaced is void.
    backend.delayed.front()();
    EXPECT_EQ(watch.next(), std::vector<std::string>{});
  });
}

TEST(ServiceRecovery, AWebAppLoadMeanwhileIsWhatTheNextTryLoads) {
  MemoryBackend backend;
  testing::while_running(backend, Builder(), [&](AppHandle) {
    (void)fail(backend, home);
    // A deep link sends the shell's page to the callback page, which is
    // slow to fail.
    backend.navigate(NavigationRequest{callback, NavigationFrame::unknown});
    Watch watch{backend, backend.log.size()};
    wait_over(backend);
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"load main " + callback}));
  });
}

TEST(ServiceRecovery, AFirstLoadSentElsewhereShowsTheShellsPageNotABlankWindow) {
  MemoryBackend backend;
  // The start page is still the shell's own load, as nothing has committed.
  backend.commit_start_page = false;
  testing::while_running(backend, Builder().plugin(UrlOpener{}), [&](AppHandle) {
    Watch watch{backend, backend.log.size()};
    NavigationRequest start{home, NavigationFrame::unknown};
    start.by_shell = true;
    NavigationRequest away{"https://elsewhere.example/landing", NavigationFrame::top};
    away.redirect = true;
    // Only the shell's own load going elsewhere: a refusal while nothing
    // loads for the shell is no reason.
    EXPECT_EQ(backend.navigate(away), platform::NavigationVerdict::refuse);
    backend.run_posted();
    EXPECT_EQ(watch.next(), std::vector<std::string>{});
    EXPECT_EQ(backend.navigate(start), platform::NavigationVerdict::allow);
    EXPECT_EQ(backend.navigate(away), platform::NavigationVerdict::refuse);
    backend.run_posted();
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"post_delayed 5000", "load main " + cannot_reach}));
    backend.navigate(committed(cannot_reach, true));
    wait_over(backend);
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"load main " + home}));

    // Once the web app shows, a refused navigation leaves it where it is.
    backend.navigate(start);
    backend.navigate(committed(home));
    EXPECT_EQ(backend.navigate(away), platform::NavigationVerdict::refuse);
    backend.run_posted();
    EXPECT_EQ(watch.next(), std::vector<std::string>{});
  });
}

TEST(ServiceRecovery, TheShellsPageCallsTryAgainAndNothingElseAndTheWebAppNeverCallsIt) {
  MemoryBackend backend;
  testing::while_running(backend, Builder().plugin(Notifications{}), [&](AppHandle) {
    const std::string refused = "Command try_again not allowed by ACL";
    // Not even before anything failed.
    EXPECT_EQ(backend.call("try_again", web_origin).body, refused);
    (void)fail(backend, home);
    Watch watch{backend, backend.log.size()};
    EXPECT_EQ(backend.call("try_again", web_origin).body, refused);
    EXPECT_EQ(backend.call("try_again", "https://elsewhere.example").body, refused);
    EXPECT_EQ(watch.next(), std::vector<std::string>{});

    const auto again = backend.call("try_again", shell_origin);
    EXPECT_TRUE(again.ok) << again.body;
    EXPECT_EQ(watch.next(), (std::vector<std::string>{"load main " + home}));
    const auto other = backend.call("plugin:notification|request_permission", shell_origin);
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.body, "Command plugin:notification|request_permission not allowed by ACL");
    // The web app's own calls are the web app's, whatever the window shows.
    EXPECT_TRUE(backend.call("plugin:notification|request_permission", web_origin).ok);
  });
}

}  // namespace
}  // namespace zorvo::shell
