// The application context: everything built into the executable, produced
// once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "context/capabilities.h"
#include "context/shell_config.h"

namespace zorvo::context {

struct Image {
  std::span<const std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Web assets served from the executable, with their content-security hashes.
// The web app comes from its web origin; the shell serves only its own
// pages (context/shell_pages.h).
struct Asset {
  std::string_view path;
  std::span<const std::uint8_t> bytes;
  std::string_view mime_type;
};
struct AssetTable {
  std::span<const Asset> assets;
  Names csp_hashes;
};
extern const AssetTable shell_pages;
// The asset served at the URL path `path`, or null. Paths are compared
// without their leading slash; the bare origin stands for its index page.
const Asset* find_asset(const AssetTable& table, std::string_view path);

struct AppContext {
  ShellConfig config;
  PackageRecord package;
  Image defaultWindowIcon;
  AssetTable assetTable;
  std::span<const Manifest> catalogue;
  std::span<const Grant> grants;
  const GrantTable* grant_table = nullptr;
};

// The built-in texts that are parsed while the context is built; kept apart
// so that a malformed value can be shown to stop start-up.
struct BuiltinTexts {
  std::string_view window_url;
  std::string_view dev_server_url;
  std::string_view version;
};
extern const BuiltinTexts builtin_texts;

// The content security policy for documents the shell serves itself.
extern const std::string_view content_security_policy;

// Builds the context; fails with a message naming the value that does not
// parse.
Result<AppContext> make_app_context(const AssetTable& assets = shell_pages,
                                    const BuiltinTexts& texts = builtin_texts);

}  // namespace zorvo::context
