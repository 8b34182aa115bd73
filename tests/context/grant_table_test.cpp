/*
 * Checks the precomputed grant_table against the shipped catalogue and grants: resolving them at
 * test time must give the same tables once the constant is converted with to_resolved. Further
 * tests check its shape: command counts, that every entry is for window "main" with no webviews or
 * entry scopes, and that opener's module scope points into the catalogue's own data. The last two
 * tests split what the local pages and the remote web origin may call, using find_allowed for
 * exact command lookups.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/capabilities.h"
#include "oracle/grant_resolution.h"
#include "print_resolved.h"
#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

std::vector<std::string_view> list(Names names) { return {names.begin(), names.end()}; }

// Copies the map's keys as strings, so maps keyed by different string types compare.
template <class Map>
std::vector<std::string> keys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.emplace_back(key);
  return keys;
}

// Built by an immediately called lambda so the expected entry can be const: only window "main"
// set, everything else default.
const ResolvedEntry local_main = [] {
  ResolvedEntry entry;
  entry.windows = {"main"};
  return entry;
}();

TEST(GrantTable, IsWhatTheGrantsResolveTo) {
  Result<ResolvedTable> resolved = resolve(catalogue, grants);
  ASSERT_TRUE(resolved.ok()) << resolved.error().text;
  ResolvedTable constant = to_resolved(grant_table);

  // Keys are compared first so a missing or extra command shows by name; the per-command
  // operator[] below then never inserts.
  ASSERT_EQ(keys(constant.allowed), keys(resolved->allowed));
  for (const auto& [command, entries] : resolved->allowed) {
    EXPECT_EQ(constant.allowed[command], entries) << command;
  }
  EXPECT_EQ(constant.denied, resolved->denied);
  EXPECT_EQ(constant.entry_scopes, resolved->entry_scopes);
  EXPECT_EQ(constant.module_scopes, resolved->module_scopes);
}

TEST(GrantTable, LocalGrantAloneGivesTheDefaultSetsCommands) {
  // first(1) keeps only the local grant.
  Result<ResolvedTable> resolved = resolve(catalogue, grants.first(1));
  ASSERT_TRUE(resolved.ok()) << resolved.error().text;
  EXPECT_EQ(resolved->allowed.size(), 111u);
  for (const auto& [command, entries] : resolved->allowed) {
    EXPECT_EQ(entries, std::vector<ResolvedEntry>{local_main}) << command;
  }
  EXPECT_TRUE(resolved->denied.empty());
  EXPECT_TRUE(resolved->entry_scopes.empty());
  // Only opener has a module scope, from allow-default-urls in its default set.
  EXPECT_EQ(keys(resolved->module_scopes), std::vector<std::string>{"opener"});
}

TEST(GrantTable, Shape) {
  // The local grant's 111, the sign-in command and the app badge's command
  // that only the web origin has.
  EXPECT_EQ(grant_table.allowed.size(), 113u);
  EXPECT_TRUE(grant_table.denied.empty());
  EXPECT_TRUE(grant_table.entry_scopes.empty());
  for (const CommandEntries& command : grant_table.allowed) {
    for (const GrantEntry& entry : command.entries) {
      EXPECT_EQ(list(entry.windows), std::vector<std::string_view>{"main"}) << command.command;
      EXPECT_TRUE(entry.webviews.empty()) << command.command;
      EXPECT_FALSE(entry.scope) << command.command;
    }
  }

  const Scope* opener = module_scope(grant_table, "opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(list(opener->allow), (std::vector<std::string_view>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                                                R"({"url":"http://*"})", R"({"url":"https://*"})"}));
  EXPECT_TRUE(opener->deny.empty());
  // A manifest without any scoped permission has no module scope, so the lookup returns null.
  EXPECT_EQ(module_scope(grant_table, "core:window"), nullptr);
  // The addresses are written once: the table points at the catalogue's list.
  auto opener_manifest = std::ranges::find(catalogue, "opener", &Manifest::key);
  auto default_urls = std::ranges::find(opener_manifest->permissions, "allow-default-urls", &Permission::identifier);
  // Equal pointers show the scope is the catalogue's array, not a copy.
  EXPECT_EQ(opener->allow.data(), default_urls->scope.allow.data());
}

// Exact match on the command name; null when the table has no such command.
const CommandEntries* find_allowed(std::string_view command) {
  auto found = std::ranges::find(grant_table.allowed, command, &CommandEntries::command);
  return found != grant_table.allowed.end() ? &*found : nullptr;
}

TEST(GrantTable, LocalPagesReachExactlyTheDefaultSetsCommands) {
  // The last two names differ from a real one only by a doubled core prefix or a trailing space,
  // so exact lookup must miss them.
  const std::pair<std::string_view, bool> cases[] = {
      {"plugin:window|title", true},          {"plugin:window|close", false},
      {"plugin:deep-link|get_current", true}, {"plugin:deep-link|register", false},
      {"plugin:app|vexil_version", true},     {"plugin:app|app_hide", false},
      {"plugin:opener|open_path", false},     {"plugin:webview|print", false},
      {"plugin:core:window|title", false},    {"plugin:window|title ", false},
  };
  for (const auto& [command, local] : cases) {
    const CommandEntries* found = find_allowed(command);
    // A missing command counts as not reachable; otherwise any local entry is enough.
    bool has_local = found && std::ranges::any_of(found->entries, [](const GrantEntry& entry) {
                       return entry.context == CallContext::local;
                     });
    EXPECT_EQ(has_local, local) << command;
  }
}

TEST(GrantTable, WebOriginReachesOnlyTheCommandsItsPagesUse) {
  // Exactly two grants: the local one for the shipped pages and the remote one for the web origin.
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].context, CallContext::local);
  EXPECT_EQ(list(grants[0].permissions), (std::vector<std::string_view>{"core:default", "deep-link:default",
                                                                         "notification:default", "opener:default"}));
  EXPECT_EQ(grants[1].context, CallContext::remote);

  std::set<std::string_view> remote;
  for (const CommandEntries& command : grant_table.allowed) {
    for (const GrantEntry& entry : command.entries) {
      if (entry.context != CallContext::remote) continue;
      remote.insert(command.command);
      // Each remote entry must carry all three parts of the configured web origin.
      EXPECT_EQ(entry.remote.scheme, "https");
      EXPECT_EQ(entry.remote.host, build::web_hostname);
      EXPECT_EQ(entry.remote.port, build::web_port);
    }
  }
  EXPECT_EQ(remote, (std::set<std::string_view>{"open_login_in_browser", "plugin:notification|cancel",
                                                "plugin:notification|notify", "plugin:notification|register_listener",
                                                "plugin:notification|request_permission",
                                                "plugin:opener|open_url", "plugin:window|set_badge_count"}));
  // The program's own command is not in any default set, so local pages
  // keep running it without the table.
  EXPECT_EQ(find_allowed("open_login_in_browser")->entries.size(), 1u);
  // Two entries: the local one from opener's default set and the remote one for the web origin.
  EXPECT_EQ(find_allowed("plugin:opener|open_url")->entries.size(), 2u);
}

}  // namespace
}  // namespace zorvo::context
