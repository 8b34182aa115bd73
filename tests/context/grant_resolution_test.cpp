/*
 * Runs resolve over a small hand-made catalogue and checks the tables it produces: allowed and
 * denied command entries, numbered per-entry scopes and per-module scopes, plus its error texts.
 * Each grant pairs window and webview patterns, a call context, a remote origin and permission
 * references, and every resolved command entry repeats those fields. resolve_with wraps one local
 * grant for windows "w*" and webview "v", and local_entry builds the entry expected from it. The
 * last test checks how a manifest key and a command join into a full command name.
 */
#include <gtest/gtest.h>

#include "context/capability_expansion.h"
#include "oracle/grant_resolution.h"
#include "print_resolved.h"

namespace zorvo::context {
namespace {

// A small catalogue with what the shipped one lacks: a deny permission, a
// scoped command, nested sets across manifests, and a set cycle.
constexpr std::string_view one[] = {"one"};
// The arrays are constexpr and static, so the permissions' spans refer to them for the whole run.
constexpr std::string_view two[] = {"two"};
constexpr std::string_view read[] = {"read"};
constexpr std::string_view home[] = {R"({"path":"$HOME/*"})"};
constexpr std::string_view docs[] = {R"({"path":"$DOCS/*"})"};
constexpr std::string_view secret[] = {R"({"path":"$HOME/.ssh"})"};

constexpr std::string_view core_set[] = {"core:alpha:default"};
// A set may mix its own bare identifiers with another manifest's set referenced by full name.
constexpr std::string_view alpha_set[] = {"allow-one", "core:beta:default", "deny-two"};
constexpr Permission alpha[] = {
    {"allow-one", one, {}, {}},
    {"deny-two", {}, two, {}},
};
constexpr std::string_view beta_set[] = {"allow-read", "allow-docs"};
constexpr Permission beta[] = {
    {"allow-docs", {}, {}, {docs, secret}},
    {"allow-read", read, {}, {home, {}}},
};
constexpr std::string_view loop_set[] = {"allow-one", "loop:default"};
// The set names itself, the cycle that resolution must reject.
constexpr Permission loop[] = {{"allow-one", one, {}, {}}};

constexpr Manifest fixture[] = {
    {"core", {"default", core_set}, {}},
    {"core:alpha", {"default", alpha_set}, alpha},
    {"core:beta", {"default", beta_set}, beta},
    {"loop", {"default", loop_set}, loop},
};

constexpr std::string_view any_w[] = {"w*"};
constexpr std::string_view view_v[] = {"v"};
constexpr std::string_view main_window[] = {"main"};

// The scope argument is the number of an entry in entry_scopes; none by default.
ResolvedEntry local_entry(std::optional<std::uint32_t> scope = std::nullopt) {
  ResolvedEntry entry;
  entry.windows = {"w*"};
  entry.webviews = {"v"};
  entry.scope = scope;
  return entry;
}

Result<ResolvedTable> resolve_with(std::span<const std::string_view> permissions) {
  const Grant grant{any_w, view_v, CallContext::local, {}, permissions};
  return resolve(fixture, std::span(&grant, 1));
}

TEST(GrantResolution, ExpandsNestedSetsIntoAllowDenyAndScopes) {
  // The scoped permission is reached through the sets and again directly; it
  // still grants once, with one scope number.
  constexpr std::string_view permissions[] = {"core:default", "own_command", "core:beta:allow-read"};
  Result<ResolvedTable> resolved = resolve_with(permissions);
  ASSERT_TRUE(resolved.ok()) << resolved.error().text;

  using Entries = std::vector<ResolvedEntry>;
  // Manifest "core:alpha" and command "one" join to "plugin:alpha|one".
  EXPECT_EQ(resolved->allowed, (std::map<std::string, Entries>{{"own_command", {local_entry()}},
                                                               {"plugin:alpha|one", {local_entry()}},
                                                               {"plugin:beta|read", {local_entry(0)}}}));
  EXPECT_EQ(resolved->denied, (std::map<std::string, Entries>{{"plugin:alpha|two", {local_entry()}}}));
  // Number 0 is the first scope handed out, allow-read's path allow list.
  EXPECT_EQ(resolved->entry_scopes, (std::map<std::uint32_t, ResolvedScope>{{0, {{home[0]}, {}}}}));
  // Keyed by manifest, holding allow-docs' allow and deny lists.
  EXPECT_EQ(resolved->module_scopes,
            (std::map<std::string_view, ResolvedScope>{{"core:beta", {{docs[0]}, {secret[0]}}}}));
}

TEST(GrantResolution, RemoteGrantAddsItsOwnEntryAndJoinsTheModuleScopeOnce) {
  constexpr std::string_view local_permissions[] = {"core:alpha:default"};
  constexpr std::string_view remote_permissions[] = {"core:alpha:allow-one", "core:beta:allow-docs"};
  const Grant grants[] = {
      {any_w, view_v, CallContext::local, {}, local_permissions},
      {main_window, {}, CallContext::remote, {"https", "web.example", 8443}, remote_permissions},
  };
  Result<ResolvedTable> resolved = resolve(fixture, grants);
  ASSERT_TRUE(resolved.ok()) << resolved.error().text;

  ResolvedEntry remote;
  remote.context = CallContext::remote;
  remote.scheme = "https";
  remote.host = "web.example";
  remote.port = 8443;
  remote.windows = {"main"};
  // Entries follow the order of the grants: the local one first, then the remote one with its
  // origin and window.
  EXPECT_EQ(resolved->allowed["plugin:alpha|one"], (std::vector<ResolvedEntry>{local_entry(), remote}));
  // Both grants reach allow-docs, but the module scope holds its lists once.
  EXPECT_EQ(resolved->module_scopes["core:beta"], (ResolvedScope{{docs[0]}, {secret[0]}}));
}

TEST(GrantResolution, UnresolvableReferencesFail) {
  // One case each for an unknown manifest, an unknown permission and a set that reaches itself.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"nowhere:default", "unknown manifest in permission `nowhere:default`"},
      {"core:alpha:allow-none", "unknown permission `core:alpha:allow-none`"},
      {"loop:default", "permission set `loop:default` contains itself"},
  };
  for (const auto& [reference, message] : cases) {
    Result<ResolvedTable> resolved = resolve_with(std::span(&reference, 1));
    ASSERT_FALSE(resolved.ok()) << reference;
    EXPECT_EQ(resolved.error().text, message);
  }
}

TEST(GrantResolution, FullCommandNameDropsOnlyTheCorePrefix) {
  const auto name = [](std::string_view manifest, std::string_view command) {
    return std::string(expansion::view(expansion::full_command_name(manifest, command)));
  };
  EXPECT_EQ(name("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(name("deep-link", "get_current"), "plugin:deep-link|get_current");
  // Only a "core:" prefix with its colon is dropped, so "corex" stays whole.
  EXPECT_EQ(name("corex", "a"), "plugin:corex|a");
}

}  // namespace
}  // namespace zorvo::context
