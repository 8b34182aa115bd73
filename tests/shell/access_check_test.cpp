/*
 * Tests the shell's access check: glob matching of window labels, classifying a page's origin as
 * local or remote, and check against the shipped grant table and small hand-built tables. Each
 * call site is built by site, which classifies the document URL against the shell's asset origin.
 * So the same command can pass from the local asset pages and fail from the web origin or a
 * look-alike. Further cases show that an admission carries every matching entry in table order,
 * that deny overrides allow, and what the refusal texts say.
 */
#include "shell/access_check.h"

#include <vector>

#include <gtest/gtest.h>

#include "context/capabilities.h"
#include "shell/shell_origin.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using context::CallContext;

// Patterns match the whole text, case-sensitively. * takes any run of characters, including none,
// and ? takes exactly one, so a*b*c fails on abxbyb because that text does not end in c.
TEST(GlobMatch, MatchesLabelsExactlyUnlessWildcarded) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "main2", false}, {"main", "mai", false},  {"main", "Main", false},
      {"main", "", false},      {"*", "", true},          {"*", "anything", true}, {"ma*", "main", true},
      {"ma*", "m", false},      {"m?in", "main", true},   {"*n", "main", true},    {"*a*n", "maiden", true},
      {"a*b*c", "abxbyc", true}, {"a*b*c", "abxbyb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Every fixture text must parse, because the result is dereferenced without a check.
url::Url parse(std::string_view text) { return *url::Url::parse(text); }

TEST(ClassifyOrigin, OnlyTheAssetOriginIsLocal) {
  // Only an exact scheme and host match the asset origin. localhost.evil and the zorvo scheme are
  // remote, and so is a missing document.
  const platform::AssetOrigin& asset = shell_origin;
  struct Case {
    std::string_view document;
    CallContext expected;
  } cases[] = {
      {"zorvo-shell://localhost/", CallContext::local},
      {"zorvo-shell://localhost/deep/page.html?x#y", CallContext::local},
      {"zorvo-shell://localhost.evil/", CallContext::remote},
      {"zorvo://localhost/", CallContext::remote},
      {"https://localhost/", CallContext::remote},
      {"https://app.zorvo.example/", CallContext::remote},
      {"about:blank", CallContext::remote},
      {"data:text/html,hi", CallContext::remote},
  };
  for (const Case& c : cases) {
    const url::Url document = parse(c.document);
    EXPECT_EQ(classify_origin(&document, asset).context, c.expected) << c.document;
  }
  EXPECT_EQ(classify_origin(nullptr, asset).context, CallContext::remote);
}

// The call site of a page in window `window` whose document is at `origin`.
Caller site(std::string_view window, const url::Url& origin) {
  // The window label is passed twice and serves as the webview label too, which is why entry 6
  // below matches through its webviews list.
  return {window, window, classify_origin(&origin, shell_origin)};
}

TEST(Check, AdmitsOnlyWhatTheGrantsAllow) {
  const url::Url local = parse("zorvo-shell://localhost/index.html");
  // Each URL below changes one part of the web origin: the port, the scheme, an added subdomain,
  // or the whole host.
  const url::Url web = parse(std::string(build::web_origin) + "/settings");
  const url::Url other_port = parse("https://" + std::string(build::web_hostname) + ":1/");
  const url::Url plain_http = parse("http://" + std::string(build::web_host) + "/");
  const url::Url subdomain = parse("https://sub." + std::string(build::web_host) + "/");
  const url::Url elsewhere = parse("https://evil.example/");
  struct Case {
    std::string_view command, window;
    const url::Url* origin;
    bool admitted;
  } cases[] = {
      {"plugin:window|title", "main", &local, true},
      {"plugin:window|close", "main", &local, false},
      {"plugin:deep-link|get_current", "main", &local, true},
      {"plugin:deep-link|register", "main", &local, false},
      {"plugin:opener|open_url", "main", &local, true},
      {"plugin:opener|open_path", "main", &local, false},
      {"plugin:window|title", "main2", &local, false},
      {"plugin:window|title", "mainx", &local, false},
      {"plugin:window|title", "Main", &local, false},
      {"plugin:nosuch|thing", "main", &local, false},
      // The web app's own origin gets exactly what its pages use.
      {"open_login_in_browser", "main", &web, true},
      {"plugin:opener|open_url", "main", &web, true},
      {"plugin:notification|notify", "main", &web, true},
      {"plugin:notification|request_permission", "main", &web, true},
      {"plugin:notification|register_listener", "main", &web, true},
      {"plugin:notification|cancel", "main", &web, true},
      {"plugin:notification|get_active", "main", &web, false},
      {"plugin:window|title", "main", &web, false},
      {"plugin:app|name", "main", &web, false},
      {"open_login_in_browser", "main2", &web, false},
      // Anything that merely resembles the web origin is refused.
      {"open_login_in_browser", "main", &other_port, false},
      {"open_login_in_browser", "main", &plain_http, false},
      {"open_login_in_browser", "main", &subdomain, false},
      {"open_login_in_browser", "main", &elsewhere, false},
      {"plugin:opener|open_url", "main", &elsewhere, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(context::grant_table, c.command, site(c.window, *c.origin)).has_value(), c.admitted)
        << c.command << " from " << c.origin->href() << " in " << c.window;
}

TEST(Check, ReturnsTheMatchingEntriesOnly) {
  // From the web origin only the remote entry for open_url is returned, not the entries granted to
  // local pages.
  const url::Url web = parse(std::string(build::web_origin) + "/");
  auto admission = check(context::grant_table, "plugin:opener|open_url", site("main", web));
  ASSERT_TRUE(admission);
  std::vector<const context::GrantEntry*> entries;
  for (const context::GrantEntry& entry : admission->entries()) entries.push_back(&entry);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->context, CallContext::remote);
}

// More entries match than a small fixed array would keep; each one counts,
// for instance for the scopes an opener call must honour.
TEST(Check, AdmissionHoldsEveryMatchingEntry) {
  // Traced for a local page in window main: 0 names main, 2 matches m*, 4 matches *, 5 matches
  // ma?n, and 6 matches through its webviews list. 1 is remote, and 3 and 7 name only other. The
  // result is 0, 2, 4, 5, 6, in table order.
  static constexpr std::string_view main_window[] = {"main"}, prefix[] = {"m*"}, any[] = {"*"},
                                    one_wild[] = {"ma?n"}, other[] = {"other"};
  static constexpr context::RemoteOrigin web{"https", "web.example", 0};
  static constexpr context::GrantEntry entries[] = {
      {CallContext::local, {}, main_window, {}, 0},   {CallContext::remote, web, main_window, {}, 1},
      {CallContext::local, {}, prefix, {}, 2},        {CallContext::local, {}, other, {}, 3},
      {CallContext::local, {}, any, {}, 4},           {CallContext::local, {}, one_wild, {}, 5},
      {CallContext::local, {}, other, main_window, 6}, {CallContext::local, {}, other, other, 7},
  };
  static constexpr context::CommandEntries map[] = {{"plugin:opener|open_url", entries}};
  // Only the allowed map is filled; denied and the other two parts stay empty.
  const context::GrantTable table{map, {}, {}, {}};

  const url::Url local = parse("zorvo-shell://localhost/");
  auto admission = check(table, "plugin:opener|open_url", site("main", local));
  ASSERT_TRUE(admission);
  std::vector<std::uint32_t> scopes;
  for (const context::GrantEntry& entry : admission->entries()) scopes.push_back(*entry.scope);
  EXPECT_EQ(scopes, (std::vector<std::uint32_t>{0, 2, 4, 5, 6}));
}

TEST(Check, OwnCommandsFaceTheCheckOnlyFromRemotePages) {
  // A command without the plugin: prefix skips the check from local pages but faces it from remote
  // ones. A plugin command faces it from local pages too.
  EXPECT_FALSE(faces_check("open_login_in_browser", CallContext::local));
  EXPECT_TRUE(faces_check("open_login_in_browser", CallContext::remote));
  EXPECT_TRUE(faces_check("plugin:window|title", CallContext::local));
}

TEST(Check, ADenyEntryWinsOverAnAllowEntry) {
  static constexpr std::string_view main_window[] = {"main"};
  static constexpr context::GrantEntry entry{CallContext::local, {}, main_window, {}, std::nullopt};
  static constexpr context::CommandEntries map[] = {{"plugin:window|close", {&entry, 1}}};
  // The same entry sits in both allowed and denied, and the deny makes the call fail. The table
  // without the deny admits it.
  const context::GrantTable table{map, map, {}, {}};
  const url::Url local = parse("zorvo-shell://localhost/");
  EXPECT_FALSE(check(table, "plugin:window|close", site("main", local)));
  const context::GrantTable allow_only{map, {}, {}, {}};
  EXPECT_TRUE(check(allow_only, "plugin:window|close", site("main", local)));
}

TEST(Texts, NameTheCommandAsThePageUsedIt) {
  // The texts repeat the command exactly as given, keeping its case.
  EXPECT_EQ(refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(not_found_text("Open_login_in_browser"), "Command Open_login_in_browser not found");
}

}  // namespace
}  // namespace zorvo::shell
