/*
 * Checks the shipped permission catalogue: its manifests in order, the total number of
 * permissions, per-manifest counts, and the naming pattern of command permissions. The helpers
 * look manifests and permissions up by linear search over a projected field and return null when
 * nothing matches. The first manifest, "core", has no permissions of its own and only a default
 * set that names the other core sets, so the per-module checks skip it with subspan(1).
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/capabilities.h"

namespace zorvo::context {
namespace {

// std::ranges::find projects each element to its key; the end iterator becomes null.
const Manifest* find_manifest(std::string_view key) {
  auto found = std::ranges::find(catalogue, key, &Manifest::key);
  return found == catalogue.end() ? nullptr : &*found;
}

const Permission* find_permission(const Manifest& manifest, std::string_view identifier) {
  auto found = std::ranges::find(manifest.permissions, identifier, &Permission::identifier);
  return found == manifest.permissions.end() ? nullptr : &*found;
}

std::vector<std::string_view> list(Names names) { return {names.begin(), names.end()}; }

// Maps a command to the form used in identifiers; "set_as_app_menu" becomes "set-as-app-menu".
std::string dashed(std::string_view command) {
  std::string name(command);
  std::ranges::replace(name, '_', '-');
  return name;
}

TEST(Catalogue, HoldsTheThirteenManifestsAnd373Permissions) {
  std::vector<std::string_view> keys;
  std::size_t permissions = 0;
  for (const Manifest& manifest : catalogue) {
    keys.push_back(manifest.key);
    permissions += manifest.permissions.size();
  }
  // A vector comparison, so the order of the manifests is checked as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"core", "core:app", "core:event", "core:image", "core:menu",
                                                  "core:path", "core:resources", "core:tray", "core:webview",
                                                  "core:window", "deep-link", "notification", "opener"}));
  // The sum of permissions over all thirteen manifests.
  EXPECT_EQ(permissions, 373u);
}

TEST(Catalogue, CoreHoldsOnlyItsDefaultSetOfTheNineCoreSets) {
  const Manifest* core = find_manifest("core");
  ASSERT_NE(core, nullptr);
  // Core's default set refers to other manifests' sets by their full "core:...:default" names.
  EXPECT_TRUE(core->permissions.empty());
  EXPECT_EQ(core->default_set.identifier, "default");
  EXPECT_EQ(list(core->default_set.permissions),
            (std::vector<std::string_view>{"core:path:default", "core:event:default", "core:window:default",
                                           "core:webview:default", "core:app:default", "core:image:default",
                                           "core:resources:default", "core:menu:default", "core:tray:default"}));
}

// Expected counts for one manifest: commands it allows and how many of its default set's entries
// allow one.
struct ManifestSize {
  std::string_view key;
  std::size_t commands;
  std::size_t in_default_set;
};

TEST(Catalogue, CommandsAndDefaultSetSizesPerManifest) {
  const ManifestSize sizes[] = {
      {"core:app", 15, 8},       {"core:event", 4, 4},  {"core:image", 5, 5},        {"core:menu", 22, 22},
      {"core:path", 8, 8},       {"core:resources", 1, 1}, {"core:tray", 12, 12},   {"core:webview", 18, 4},
      {"core:window", 78, 28},   {"deep-link", 4, 1},   {"notification", 16, 16},    {"opener", 3, 2},
  };
  for (const ManifestSize& size : sizes) {
    SCOPED_TRACE(size.key);
    const Manifest* manifest = find_manifest(size.key);
    ASSERT_NE(manifest, nullptr);
    // Counts only permissions that allow a command; each deny- permission names a denied command
    // instead, so commands are counted once.
    std::size_t commands = std::ranges::count_if(
        manifest->permissions, [](const Permission& permission) { return !permission.commands_allowed.empty(); });
    // Counts set entries that resolve in this manifest and allow a command; opener's set of three
    // holds allow-default-urls, which has none, so it gives 2.
    std::size_t in_default_set = std::ranges::count_if(manifest->default_set.permissions, [&](std::string_view id) {
      const Permission* permission = find_permission(*manifest, id);
      return permission && !permission->commands_allowed.empty();
    });
    EXPECT_EQ(commands, size.commands);
    EXPECT_EQ(in_default_set, size.in_default_set);
    EXPECT_EQ(manifest->default_set.identifier, "default");
  }
}

// Every command of a module has exactly an "allow-" and a "deny-" permission
// named after it; a mislabelled line in the data shows up here.
TEST(Catalogue, EachCommandHasItsAllowAndDenyPermission) {
  // Starting at index 1 skips core, which the key-order test puts first.
  for (const Manifest& manifest : catalogue.subspan(1)) {
    SCOPED_TRACE(manifest.key);
    std::set<std::string_view> allowed, denied;
    for (const Permission& permission : manifest.permissions) {
      SCOPED_TRACE(permission.identifier);
      // The one scope-only permission has no command, so the one-command rule below cannot apply
      // to it.
      if (permission.identifier == "allow-default-urls") continue;
      ASSERT_EQ(permission.commands_allowed.size() + permission.commands_denied.size(), 1u);
      bool allows = !permission.commands_allowed.empty();
      Names commands = allows ? permission.commands_allowed : permission.commands_denied;
      // For an allowed command "open_url" the identifier must be "allow-open-url"; for a denied
      // one, "deny-open-url".
      EXPECT_EQ(permission.identifier, (allows ? "allow-" : "deny-") + dashed(commands[0]));
      EXPECT_TRUE(permission.scope.allow.empty() && permission.scope.deny.empty());
      // insert() returns false in .second when the command is already in the set, catching a
      // command listed twice.
      EXPECT_TRUE((allows ? allowed : denied).insert(commands[0]).second) << "twice: " << commands[0];
    }
    // Equal sets mean every allowed command has its deny and the reverse.
    EXPECT_EQ(allowed, denied);
  }
}

TEST(Catalogue, DefaultSetsNameOwnAllowPermissions) {
  for (const Manifest& manifest : catalogue.subspan(1)) {
    for (std::string_view id : manifest.default_set.permissions) {
      SCOPED_TRACE(std::string(manifest.key) + " " + std::string(id));
      // Entries of a module's own default set are bare identifiers, unlike core's prefixed
      // references.
      EXPECT_TRUE(id.starts_with("allow-"));
      EXPECT_NE(find_permission(manifest, id), nullptr);
    }
  }
}

TEST(Catalogue, AllowSetAsAppMenuAllowsSetAsAppMenu) {
  const Permission* permission = find_permission(*find_manifest("core:menu"), "allow-set-as-app-menu");
  ASSERT_NE(permission, nullptr);
  EXPECT_EQ(list(permission->commands_allowed), std::vector<std::string_view>{"set_as_app_menu"});
  EXPECT_TRUE(permission->commands_denied.empty());
}

TEST(Catalogue, OpenerDefaultUrlsIsAScopeWithoutCommands) {
  const Manifest* opener = find_manifest("opener");
  const Permission* permission = find_permission(*opener, "allow-default-urls");
  ASSERT_NE(permission, nullptr);
  EXPECT_TRUE(permission->commands_allowed.empty());
  EXPECT_TRUE(permission->commands_denied.empty());
  EXPECT_EQ(list(permission->scope.allow),
            (std::vector<std::string_view>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                                           R"({"url":"https://*"})"}));
  EXPECT_TRUE(permission->scope.deny.empty());
  EXPECT_EQ(list(opener->default_set.permissions),
            (std::vector<std::string_view>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

}  // namespace
}  // namespace zorvo::context
