// What the shell decides about a window's navigations and new-window
// requests, driven through the in-memory backend as a backend reports them.
#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using platform::NavigationFrame;
using platform::NavigationVerdict;
using testing::MemoryBackend;

const std::string web = std::string(build::web_origin);
// Short aliases keep the rows of the case table readable.
constexpr auto top = NavigationFrame::top;
constexpr auto sub = NavigationFrame::sub;
constexpr auto unknown = NavigationFrame::unknown;
constexpr auto allow = NavigationVerdict::allow;
constexpr auto refuse = NavigationVerdict::refuse;

// A builder with the UrlOpener plugin set to intercept links. Only with it does a request leave as
// "open_url".
shell::Builder with_opener() { return std::move(shell::Builder().plugin(UrlOpener{.intercept_links = true})); }

// One navigation case. requests lists the calls the backend recorded while the app ran, and is
// empty when nothing left the shell.
struct Navigation {
  const char* what;
  platform::NavigationRequest request;
  NavigationVerdict verdict;
  std::vector<std::string> requests;  // what reached the platform
};

// gesture true stands for a user click. The other flags of the request keep their defaults.
platform::NavigationRequest asked(std::string target, NavigationFrame frame, bool gesture = false) {
  return {std::move(target), frame, gesture};
}

// Sets one bool member through a pointer to member on a copy. A case can add redirect, committed
// or by_shell this way without a helper for each combination.
platform::NavigationRequest with(platform::NavigationRequest request, bool platform::NavigationRequest::*flag) {
  request.*flag = true;
  return request;
}

TEST(Navigation, TheTopLevelStaysOnTheWebOriginAndUsersLeaveThroughTheBrowser) {
  using R = platform::NavigationRequest;
  // The top level stays on the exact web origin: scheme, host and port. Redirects and blobs of
  // that origin pass there. Frames may load any origin except the shell's own page, and an unknown
  // frame is treated like a frame unless it is a file. Leaving the origin at the top level is
  // always refused. Only a click, and only for a URL the opener takes, sends it on as open_url;
  // ftp, file, the shell's page and an empty URL go nowhere.
  const Navigation cases[] = {
      {"the start page", asked(web + "/", top), allow, {}},
      {"a redirect within the origin", with(asked(web + "/next?x=1", top), &R::redirect), allow, {}},
      {"a blob of the web origin", asked("blob:" + web + "/0b5e", top), allow, {}},
      {"a frame, any origin", asked("https://video.example/embed", sub), allow, {}},
      {"the shell's own page in a frame", asked("zorvo-shell://localhost/page-lost.html", sub), refuse, {}},
      {"a navigation whose frame the engine cannot tell yet", asked("https://video.example/embed", unknown), allow, {}},
      {"a link the user clicked", asked("https://example.com/page", top, true), refuse,
       {"open_url https://example.com/page"}},
      {"a redirect out of the origin after a click", with(asked("https://sso.example/", top, true), &R::redirect),
       refuse, {"open_url https://sso.example/"}},
      {"the web app's host over http", asked("http://" + std::string(build::web_host) + "/", top, true), refuse,
       {"open_url http://" + std::string(build::web_host) + "/"}},
      {"no click: a frame setting top.location", asked("https://example.com/", top), refuse, {}},
      {"another port of the same host", asked("https://" + std::string(build::web_hostname) + ":1/", top), refuse, {}},
      {"outside the opener's scope", asked("ftp://example.com/file", top, true), refuse, {}},
      {"about:blank, seen only once committed", with(asked("about:blank", top), &R::committed), refuse, {}},
      // An engine's error page for a link it could not load.
      {"a foreign page already committed, after a click", with(asked("https://example.com/", top, true), &R::committed),
       refuse, {"open_url https://example.com/"}},
      // Only the shell knows what it loaded (window_registry_test).
      {"the shell's own page, a backend claiming the shell loaded it",
       with(asked("zorvo-shell://localhost/page-lost.html", top), &R::by_shell), refuse, {}},
      {"the shell's own page, asked by anyone else", asked("zorvo-shell://localhost/page-lost.html", top, true),
       refuse, {}},
      {"a file, dropped on the window", asked("file:///home/user/notes.txt", top, true), refuse, {}},
      {"a file, in a frame", asked("file:///etc/passwd", unknown), refuse, {}},
      {"no URL at all", asked("", top, true), refuse, {}},
  };
  for (const Navigation& c : cases) {
    // A fresh backend for each case keeps the recorded requests and state of one case out of the
    // next.
    MemoryBackend backend;
    NavigationVerdict verdict{};
    auto requests = testing::while_running(backend, with_opener(),
                                           [&](AppHandle) { verdict = backend.navigate(c.request).verdict; });
    EXPECT_EQ(verdict, c.verdict) << c.what;
    EXPECT_EQ(requests, c.requests) << c.what;
  }
}

// The same clicked link as in the table. Without the opener it is refused, and no open_url is
// recorded.
TEST(Navigation, WithoutTheOpenerNothingReachesTheBrowser) {
  MemoryBackend backend;
  NavigationVerdict verdict{};
  auto requests = testing::while_running(backend, shell::Builder(), [&](AppHandle) {
    verdict = backend.navigate(asked("https://example.com/", top, true)).verdict;
  });
  EXPECT_EQ(verdict, refuse);
  EXPECT_TRUE(requests.empty());
}

// A new-window case. The request's fields are written as target URL, origin of the document that
// asked, and whether there was a click.
struct NewWindow {
  const char* what;
  platform::NewWindowRequest request;
  std::vector<std::string> requests;
};

TEST(NewWindow, OnlyADocumentAdmittedToTheOpenerGetsANewTabAndOnlyOnAClick) {
  // A new tab opens only on a click, only for a requester on the web origin or the shell's own
  // origin, and only for a URL the opener takes. An empty or opaque requester, another origin, or
  // the web host over http is refused without a word to the platform.
  const NewWindow cases[] = {
      {"the web app, on a click", {"https://example.com/", web, true}, {"open_url https://example.com/"}},
      {"the shell's own page, on a click", {"https://example.com/", "zorvo-shell://localhost", true},
       {"open_url https://example.com/"}},
      {"the web app, without a click", {"https://example.com/", web, false}, {}},
      {"an engine that does not say who asked", {"https://example.com/", "", true}, {}},
      {"a frame of another origin", {"https://example.com/", "https://ads.example", true}, {}},
      {"the web app's host over http", {"https://example.com/", "http://" + std::string(build::web_host), true}, {}},
      {"an opaque origin", {"https://example.com/", "null", true}, {}},
      {"outside the opener's scope", {"file:///etc/passwd", web, true}, {}},
  };
  for (const NewWindow& c : cases) {
    MemoryBackend backend;
    // The outcome is judged only by what reached the platform, so the return of new_window is not
    // checked.
    auto requests = testing::while_running(backend, with_opener(), [&](AppHandle) { backend.new_window(c.request); });
    EXPECT_EQ(requests, c.requests) << c.what;
  }
}

TEST(NewWindow, WithoutTheOpenerNothingReachesTheBrowser) {
  MemoryBackend backend;
  auto requests = testing::while_running(backend, shell::Builder(), [&](AppHandle) {
    // An admitted requester on a click, which would open a tab with the opener, still sends
    // nothing without it.
    backend.new_window({"https://example.com/", web, true});
  });
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace zorvo::shell
