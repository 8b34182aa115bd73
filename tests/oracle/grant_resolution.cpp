/*
 * Expands each grant's permission references against a manifest catalogue into a ResolvedTable. It
 * also converts the constant GrantTable into the same form so the two can be compared with ==.
 * resolve runs one Resolver per grant over a shared table: grant_all walks the references, expand
 * follows default sets recursively, and apply writes each permission into a module scope or into
 * per-command allowed and denied entries. Each Resolver tracks the sets open on the current path
 * and the permissions already applied for its grant.
 */
#include "oracle/grant_resolution.h"

#include "context/capability_expansion.h"

#include <algorithm>

namespace zorvo::context {
namespace {

// The name is copied into an owned string because the allowed and denied maps key on std::string.
std::string command_name(std::string_view manifest, std::string_view command) {
  return std::string(expansion::view(expansion::full_command_name(manifest, command)));
}

constexpr std::string_view set_identifier = "default";

std::vector<std::string_view> copy(Names names) { return {names.begin(), names.end()}; }

// Adds what is not there yet: one permission can reach a module scope through
// several grants, and its values should count once.
void join(std::vector<std::string_view>& into, Names values) {
  for (std::string_view value : values) {
    if (std::ranges::find(into, value) == into.end()) into.push_back(value);
  }
}

// Origin fields are copied only for remote entries. A local entry's scheme, host and port stay
// empty and 0 whatever the grant holds, so equal local entries compare equal.
ResolvedEntry make_entry(CallContext context, const RemoteOrigin& remote, Names windows, Names webviews,
                         std::optional<std::uint32_t> scope) {
  ResolvedEntry entry;
  entry.context = context;
  entry.windows = copy(windows);
  entry.webviews = copy(webviews);
  entry.scope = scope;
  if (context == CallContext::remote) {
    entry.scheme = remote.scheme;
    entry.host = remote.host;
    entry.port = remote.port;
  }
  return entry;
}

// Entries equal in every field collapse to one. The same command granted with a different scope
// number gets a second entry.
void add_entry(std::vector<ResolvedEntry>& entries, ResolvedEntry entry) {
  if (std::ranges::find(entries, entry) == entries.end()) entries.push_back(std::move(entry));
}

class Resolver {
 public:
  Resolver(std::span<const Manifest> catalogue, const Grant& grant, ResolvedTable& table)
      : catalogue_(catalogue), grant_(grant), table_(table) {}

  Status grant_all() {
    for (std::string_view reference : grant_.permissions) {
      // A reference with no ':' is taken as a command name of its own and is allowed with no
      // scope.
      if (reference.find(':') == std::string_view::npos) {
        add_entry(table_.allowed[std::string(reference)], entry(std::nullopt));
        continue;
      }
      if (Status status = expand(reference, nullptr); !status) return status;
    }
    return {};
  }

 private:
  // `within` is the manifest whose set holds the reference; a reference
  // without ":" is local to it.
  Status expand(std::string_view reference, const Manifest* within) {
    const auto [manifest_key, identifier] = split_reference(reference, within ? within->key : std::string_view{});
    auto manifest = std::ranges::find(catalogue_, manifest_key, &Manifest::key);
    if (manifest == catalogue_.end()) return Error{"unknown manifest in permission `" + std::string(reference) + "`"};

    if (identifier == set_identifier) {
      // open_sets_ holds the sets being expanded on the current path. A set reached again through
      // its own members fails. A set reached twice along separate paths is expanded twice, and
      // apply absorbs the repeats.
      if (std::ranges::find(open_sets_, &*manifest) != open_sets_.end()) {
        return Error{"permission set `" + std::string(reference) + "` contains itself"};
      }
      open_sets_.push_back(&*manifest);
      for (std::string_view member : manifest->default_set.permissions) {
        if (Status status = expand(member, &*manifest); !status) return status;
      }
      open_sets_.pop_back();
      return {};
    }
    auto permission = std::ranges::find(manifest->permissions, identifier, &Permission::identifier);
    if (permission == manifest->permissions.end()) {
      return Error{"unknown permission `" + std::string(reference) + "`"};
    }
    apply(*manifest, *permission);
    return {};
  }

  void apply(const Manifest& manifest, const Permission& permission) {
    // Sets may overlap; a permission reached twice grants once.
    if (std::ranges::find(applied_, &permission) != applied_.end()) return;
    applied_.push_back(&permission);
    const Scope& scope = permission.scope;
    // A permission with no commands widens its manifest's module scope instead. applied_ lasts for
    // one grant only, so a later grant applies the same permission again with its own context.
    if (permission.commands_allowed.empty() && permission.commands_denied.empty()) {
      ResolvedScope& module = table_.module_scopes[manifest.key];
      join(module.allow, scope.allow);
      join(module.deny, scope.deny);
      return;
    }
    std::optional<std::uint32_t> number;
    if (!scope.allow.empty() || !scope.deny.empty()) {
      // A scope's number is the count of scopes so far, so within one resolve they run 0, 1, 2
      // without gaps across all grants. A permission with commands but an empty scope gets no
      // number.
      number = static_cast<std::uint32_t>(table_.entry_scopes.size());
      table_.entry_scopes[*number] = {copy(scope.allow), copy(scope.deny)};
    }
    for (std::string_view command : permission.commands_allowed) {
      add_entry(table_.allowed[command_name(manifest.key, command)], entry(number));
    }
    for (std::string_view command : permission.commands_denied) {
      add_entry(table_.denied[command_name(manifest.key, command)], entry(number));
    }
  }

  // All entries from one grant share its context, origin, windows and webviews; only the scope
  // number differs.
  ResolvedEntry entry(std::optional<std::uint32_t> scope) const {
    return make_entry(grant_.context, grant_.remote, grant_.windows, grant_.webviews, scope);
  }

  std::span<const Manifest> catalogue_;
  const Grant& grant_;
  ResolvedTable& table_;
  std::vector<const Manifest*> open_sets_;
  std::vector<const Permission*> applied_;
};

// Entries keep their stored order with no merging. Vector equality is order-sensitive, so
// comparing with resolve's output also checks the order.
std::map<std::string, std::vector<ResolvedEntry>> to_resolved(std::span<const CommandEntries> commands) {
  std::map<std::string, std::vector<ResolvedEntry>> map;
  for (const CommandEntries& command : commands) {
    std::vector<ResolvedEntry>& entries = map[std::string(command.command)];
    for (const GrantEntry& entry : command.entries) {
      entries.push_back(make_entry(entry.context, entry.remote, entry.windows, entry.webviews, entry.scope));
    }
  }
  return map;
}

}  // namespace

Result<ResolvedTable> resolve(std::span<const Manifest> catalogue, std::span<const Grant> grants) {
  ResolvedTable table;
  for (const Grant& grant : grants) {
    // Grants are resolved in order into one table. The first failure returns its error, and the
    // partly filled table is dropped.
    if (Status status = Resolver(catalogue, grant, table).grant_all(); !status) return status.error();
  }
  return table;
}

ResolvedTable to_resolved(const GrantTable& table) {
  ResolvedTable resolved;
  resolved.allowed = to_resolved(table.allowed);
  resolved.denied = to_resolved(table.denied);
  for (const auto& [number, scope] : table.entry_scopes) {
    resolved.entry_scopes[number] = {copy(scope.allow), copy(scope.deny)};
  }
  for (const ModuleScope& module : table.module_scopes) {
    resolved.module_scopes[module.manifest] = {copy(module.scope.allow), copy(module.scope.deny)};
  }
  return resolved;
}

}  // namespace zorvo::context
