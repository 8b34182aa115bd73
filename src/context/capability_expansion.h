// How the compiler turns the built-in capability declarations into the
// catalogue's manifests and the grant table. These are plain constexpr
// functions that build vectors and strings; `frozen` keeps what they return
// as a constant array. Nothing here runs when the program does: a reference
// that resolves to nothing stops the build at the `throw` that reports it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/capabilities.h"

namespace zorvo::context::expansion {

// Text built at compile time. A vector of characters rather than a string:
// not every compiler the project supports evaluates the standard library's
// short-string buffer in a constant expression.
using Text = std::vector<char>;

constexpr std::string_view view(const Text& text) { return {text.data(), text.size()}; }

constexpr void append(Text& text, std::string_view more) { text.insert(text.end(), more.begin(), more.end()); }

// "plugin:" + the manifest key without "core:" + "|" + the command.
constexpr Text full_command_name(std::string_view manifest, std::string_view command) {
  if (manifest.starts_with("core:")) manifest.remove_prefix(5);
  Text name;
  for (std::string_view part : {std::string_view("plugin:"), manifest, std::string_view("|"), command})
    append(name, part);
  return name;
}

// What `make()` returns (a vector), as a constant array.
template <auto make>
inline constexpr auto frozen = [] {
  constexpr std::size_t size = make().size();
  std::array<typename decltype(make())::value_type, size> out{};
  std::ranges::copy(make(), out.begin());
  return out;
}();

template <std::size_t size>
constexpr std::string_view view(const std::array<char, size>& text) {
  return {text.data(), text.size()};
}

// A module as written down: its commands, and what its default set holds.
// The manifest gets an "allow-" and a "deny-" permission for every command.
struct ModuleDeclaration {
  std::string_view key;
  Names granted;   // in the default set, in this order
  Names withheld;  // the module's other commands
  std::span<const Permission> scoped;  // permissions of a scope alone; in the default set after the commands
  Names includes;  // sets of other manifests that open the default set
};

inline constexpr std::string_view allow_prefix = "allow-";
inline constexpr std::string_view deny_prefix = "deny-";

// The identifiers of all command permissions, one after another, in the
// order `permissions` takes them.
constexpr Text identifier_text(std::span<const ModuleDeclaration> modules) {
  Text text;
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t length = 0;
    for (const ModuleDeclaration& module : modules)
      for (Names commands : {module.granted, module.withheld})
        for (std::string_view command : commands)
          for (std::string_view prefix : {allow_prefix, deny_prefix}) {
            length += prefix.size() + command.size();
            if (pass == 0) continue;
            append(text, prefix);
            for (char c : command) text.push_back(c == '_' ? '-' : c);
          }
    // Growing the text step by step costs a compiler's evaluation more than
    // measuring it first.
    if (pass == 0) text.reserve(length);
  }
  return text;
}

// Module after module, each module's permissions sorted by identifier.
// `text` is what identifier_text gave, kept as constant data.
constexpr std::vector<Permission> permissions(std::span<const ModuleDeclaration> modules, std::string_view text) {
  std::vector<Permission> all;
  std::size_t offset = 0;
  auto identifier = [&](std::string_view prefix, std::string_view command) {
    std::string_view id = text.substr(offset, prefix.size() + command.size());
    offset += id.size();
    return id;
  };
  for (const ModuleDeclaration& module : modules) {
    const std::size_t first = all.size();
    for (Names commands : {module.granted, module.withheld})
      for (const std::string_view& command : commands) {
        const Names one(&command, 1);
        all.push_back({identifier(allow_prefix, command), one, {}, {}});
        all.push_back({identifier(deny_prefix, command), {}, one, {}});
      }
    all.insert(all.end(), module.scoped.begin(), module.scoped.end());
    std::ranges::sort(all.begin() + static_cast<std::ptrdiff_t>(first), all.end(), {}, &Permission::identifier);
  }
  return all;
}

constexpr std::size_t permission_count(const ModuleDeclaration& module) {
  return 2 * (module.granted.size() + module.withheld.size()) + module.scoped.size();
}

// Each module's default set, module after module.
constexpr std::vector<std::string_view> set_members(std::span<const ModuleDeclaration> modules,
                                                    std::span<const Permission> permissions) {
  std::vector<std::string_view> members;
  for (const ModuleDeclaration& module : modules) {
    const std::span<const Permission> own = permissions.first(permission_count(module));
    permissions = permissions.subspan(own.size());
    members.insert(members.end(), module.includes.begin(), module.includes.end());
    for (std::string_view command : module.granted) {
      auto allowing = std::ranges::find_if(own, [&](const Permission& permission) {
        return !permission.commands_allowed.empty() && permission.commands_allowed[0] == command;
      });
      members.push_back(allowing->identifier);
    }
    for (const Permission& permission : module.scoped) members.push_back(permission.identifier);
  }
  return members;
}

constexpr std::vector<Manifest> manifests(std::span<const ModuleDeclaration> modules,
                                          std::span<const Permission> permissions, Names members) {
  std::vector<Manifest> all;
  for (const ModuleDeclaration& module : modules) {
    const std::size_t count = permission_count(module);
    const std::size_t in_set = module.includes.size() + module.granted.size() + module.scoped.size();
    all.push_back({module.key, {"default", members.first(in_set)}, permissions.first(count)});
    permissions = permissions.subspan(count);
    members = members.subspan(in_set);
  }
  return all;
}

// Resolution: every command a grant reaches, by the grant's position.
struct Reached {
  Text command;  // full name
  std::size_t grant = 0;
  friend constexpr bool operator==(const Reached&, const Reached&) = default;
};

struct Resolution {
  std::vector<Reached> commands;  // in table order, each pair once
  std::vector<std::pair<std::string_view, const Permission*>> module_scopes;  // by manifest key
};

// `within` is the key of the manifest whose set holds the reference, empty
// for a reference of the grant itself.
constexpr void reach(std::span<const Manifest> catalogue, std::string_view reference, std::string_view within,
                     std::size_t grant, Resolution& resolution, std::size_t depth = 0) {
  if (within.empty() && reference.find(':') == std::string_view::npos) {
    resolution.commands.push_back({Text(reference.begin(), reference.end()), grant});  // one of the program's own commands
    return;
  }
  const auto [key, identifier] = split_reference(reference, within);
  auto manifest = std::ranges::find(catalogue, key, &Manifest::key);
  if (manifest == catalogue.end()) throw "a permission reference names no manifest";
  if (identifier == manifest->default_set.identifier) {
    if (depth > catalogue.size()) throw "a permission set contains itself";
    for (std::string_view member : manifest->default_set.permissions)
      reach(catalogue, member, manifest->key, grant, resolution, depth + 1);
    return;
  }
  auto permission = std::ranges::find(manifest->permissions, identifier, &Permission::identifier);
  if (permission == manifest->permissions.end()) throw "a permission reference names no permission";
  // The table has no denied commands and no entry scopes; a grant that
  // needs them needs them here first.
  if (!permission->commands_denied.empty()) throw "a granted permission denies commands";
  if (permission->commands_allowed.empty()) {
    resolution.module_scopes.emplace_back(manifest->key, &*permission);
    return;
  }
  if (!permission->scope.allow.empty() || !permission->scope.deny.empty()) throw "a granted command has a scope";
  for (std::string_view command : permission->commands_allowed)
    resolution.commands.push_back({full_command_name(manifest->key, command), grant});
}

template <class T, class Less>
constexpr void sort_unique(std::vector<T>& items, Less less) {
  std::ranges::sort(items, less);
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

constexpr Resolution resolve(std::span<const Manifest> catalogue, std::span<const Grant> grants) {
  Resolution resolution;
  for (std::size_t grant = 0; grant < grants.size(); ++grant)
    for (std::string_view reference : grants[grant].permissions) reach(catalogue, reference, {}, grant, resolution);
  sort_unique(resolution.commands, [](const Reached& a, const Reached& b) {
    return a.command != b.command ? command_order(view(a.command), view(b.command)) : a.grant < b.grant;
  });
  sort_unique(resolution.module_scopes, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->identifier < b.second->identifier;
  });
  for (std::size_t i = 1; i < resolution.module_scopes.size(); ++i)
    if (resolution.module_scopes[i].first == resolution.module_scopes[i - 1].first)
      throw "two granted scopes of one module";
  return resolution;
}

// The distinct command names, one after another.
constexpr Text command_text(const Resolution& resolution) {
  Text text;
  for (std::size_t i = 0; i < resolution.commands.size(); ++i)
    if (i == 0 || resolution.commands[i].command != resolution.commands[i - 1].command)
      append(text, view(resolution.commands[i].command));
  return text;
}

// The grant's entry for each command it reaches, in table order.
constexpr std::vector<GrantEntry> entries(const Resolution& resolution, std::span<const Grant> grants) {
  std::vector<GrantEntry> all;
  for (const Reached& reached : resolution.commands) {
    const Grant& grant = grants[reached.grant];
    all.push_back({grant.context, grant.remote, grant.windows, grant.webviews, std::nullopt});
  }
  return all;
}

// `text` and `entries` are what command_text and entries gave, kept as constant data.
constexpr std::vector<CommandEntries> commands(const Resolution& resolution, std::string_view text,
                                               std::span<const GrantEntry> entries) {
  std::vector<CommandEntries> all;
  for (std::size_t i = 0; i < resolution.commands.size();) {
    const Text& name = resolution.commands[i].command;
    std::size_t end = i;
    while (end < resolution.commands.size() && resolution.commands[end].command == name) ++end;
    all.push_back({text.substr(0, name.size()), entries.subspan(i, end - i)});
    text.remove_prefix(name.size());
    i = end;
  }
  return all;
}

constexpr std::vector<ModuleScope> module_scopes(const Resolution& resolution) {
  std::vector<ModuleScope> all;
  for (const auto& [manifest, permission] : resolution.module_scopes) all.push_back({manifest, permission->scope});
  return all;
}

}  // namespace zorvo::context::expansion
