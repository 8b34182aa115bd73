/*
 * Holds the built-in texts and the content security policy, and builds the application context
 * from them. make_app_context parses the window URL, the dev-server URL and the version in that
 * order, and returns the first failure as an error naming that value. It then fills in the shell
 * configuration, the package record, the default icon and the constant grant data. find_asset
 * looks a request path up in an asset table by a linear search.
 */
#include "context/app_context.h"

#include <string>
#include <utility>

#include "context/default_window_icon.h"
#include "zorvo/build_settings.h"

namespace zorvo::context {

// constinit makes these values fixed before any code runs, so the default argument of
// make_app_context can read them at any point during start-up.
constinit const BuiltinTexts builtin_texts{
    .window_url = ZORVO_WEB_ORIGIN "/",
    .dev_server_url = "http://localhost:3000/",
    .version = "0.1.0",
};

// The subdomain sources take the web host as configured; in a testing build
// that includes its port, so subdomains are admitted on that port only, just
// as the origin source is.
constinit const std::string_view content_security_policy =
    "default-src 'self' " ZORVO_WEB_ORIGIN " https://*." ZORVO_WEB_HOST " https://*." ZORVO_BACKEND_DOMAIN
    " wss://*." ZORVO_BACKEND_DOMAIN " https://*." ZORVO_BACKEND_DOMAIN2 "; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' " ZORVO_WEB_ORIGIN " https://*." ZORVO_WEB_HOST "; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; "
    "font-src 'self' data: https://" ZORVO_FONT_HOST "; "
    "connect-src 'self' https: wss:; "
    "media-src 'self' blob:;";

namespace {

constexpr std::string_view icon_files[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

constexpr std::string_view deep_link_schemes[] = {"zorvo"};

// Builds the one-line message: "invalid", the name of the value, the offending text in backticks,
// then the reason after a colon.
Error invalid(std::string_view what, std::string_view text, std::string_view failure) {
  return Error{"invalid " + std::string(what) + " `" + std::string(text) + "`: " + std::string(failure)};
}

// Any parse failure is reported with the same reason, "not an absolute URL".
Result<url::Url> parse_url(std::string_view what, std::string_view text) {
  std::optional<url::Url> parsed = url::Url::parse(text);
  if (!parsed) return invalid(what, text, "not an absolute URL");
  return std::move(*parsed);
}

}  // namespace

Result<AppContext> make_app_context(const AssetTable& assets, const BuiltinTexts& texts) {
  // Each check returns at once, so a context is built only when all three texts parse, and only
  // the first failure is reported.
  Result<url::Url> window_url = parse_url("window url", texts.window_url);
  if (!window_url) return window_url.error();
  Result<url::Url> dev_server_url = parse_url("dev server url", texts.dev_server_url);
  if (!dev_server_url) return dev_server_url.error();
  std::optional<SemanticVersion> version = parse_semantic_version(texts.version);
  if (!version) return invalid("version", texts.version, "not a semantic version");

  // Keys left out keep the record's defaults; GCC's -Wextra would name each.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  WindowConfig window{
      .label = "main",
      .url = std::move(*window_url),
      .width = 1280,
      .height = 800,
      .minWidth = 800,
      .minHeight = 600,
      .title = "Zorvo",
  };
#pragma GCC diagnostic pop

  AppContext context;
  ShellConfig& config = context.config;
  config.displayName = "Zorvo";
  config.version = texts.version;
  config.identifier = "ai.zorvo.desktop";
  config.windows.push_back(std::move(window));
  config.security.csp = content_security_policy;
  config.devServerUrl = std::move(*dev_server_url);
  config.iconFiles = icon_files;
  config.pluginSettings.deepLink = DeepLinkSettings{.desktop = {.schemes = deep_link_schemes}};

  context.package = {
      .name = "Zorvo",
      .version = *version,
      .authors = ZORVO_AUTHOR,
      .description = "Desktop shell that loads the Zorvo web app in a native window",
      .packageName = "zorvo-desktop",
  };
  context.defaultWindowIcon = {default_window_icon_rgba, default_window_icon_width, default_window_icon_height};
  context.assetTable = assets;
  // The catalogue and grants are stored as spans over the constant data, and the grant table by
  // its address, so the context never holds a table of its own.
  context.catalogue = catalogue;
  context.grants = grants;
  context.grant_table = &grant_table;
  return context;
}

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  // Stored paths are stripped the same way, so "/a.js" in the table matches a request for "a.js".
  // Where two entries match, the earlier one wins.
  for (const auto& asset : table.assets) {
    std::string_view name = asset.path;
    while (name.starts_with('/')) name.remove_prefix(1);
    if (name == path) return &asset;
  }
  return nullptr;
}

}  // namespace zorvo::context
