// The application's grants, and the table that the compiler resolves from
// them and the catalogue. Being constant data, the table costs no allocation
// at start-up; the tests resolve the grants afresh at run time and compare.
#include <algorithm>

#include "context/capabilities.h"
#include "context/capability_catalogue.h"
#include "context/capability_expansion.h"
#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

constexpr std::string_view main_window[] = {"main"};

constexpr std::string_view local_permissions[] = {
    "core:default",
    "deep-link:default",
    "notification:default",
    "opener:default",
};

// The web application's own pages are remote to the check. They get the
// sign-in command, the calls behind page notifications, the opener for
// links meant for a new tab, and the app badge; nothing else, and no other origin or subdomain.
constexpr RemoteOrigin web_origin{"https", build::web_hostname, build::web_port};
constexpr std::string_view web_permissions[] = {
    "open_login_in_browser",
    "notification:allow-request-permission",
    "notification:allow-notify",
    "notification:allow-register-listener",
    "notification:allow-cancel",
    "opener:allow-open-url",
    "opener:allow-default-urls",
    "core:window:allow-set-badge-count",
};

// Windows, webviews, context, origin, permissions.
constexpr Grant grant_list[] = {
    {main_window, {}, CallContext::local, {}, local_permissions},
    {main_window, {}, CallContext::remote, web_origin, web_permissions},
};

using namespace expansion;
constexpr auto resolution = [] { return resolve(builtin::manifests, grant_list); };
constexpr auto command_names = frozen<[] { return command_text(resolution()); }>;
constexpr auto entry_list = frozen<[] { return entries(resolution(), grant_list); }>;
constexpr auto allowed = frozen<[] { return commands(resolution(), view(command_names), entry_list); }>;
constexpr auto module_scope_list = frozen<[] { return module_scopes(resolution()); }>;

static_assert(std::ranges::is_sorted(allowed, command_order, &CommandEntries::command));

}  // namespace

constinit const std::span<const Grant> grants = grant_list;
constinit const GrantTable grant_table{allowed, {}, {}, module_scope_list};

const Scope* module_scope(const GrantTable& table, std::string_view manifest) {
  auto found = std::ranges::find(table.module_scopes, manifest, &ModuleScope::manifest);
  return found == table.module_scopes.end() ? nullptr : &found->scope;
}

}  // namespace zorvo::context
