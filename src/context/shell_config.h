// The configuration record built into the executable, its one window
// definition and the package information. Field names follow the record's
// own keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "context/capabilities.h"
#include "url/url.h"

namespace zorvo::context {

struct Position {
  double x = 0;
  double y = 0;
};
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct PreventOverflow {  // either a plain "on" or a margin
  bool enabled = true;
  std::optional<Position> margin;
};
struct WindowEffects {
  std::vector<std::string_view> effects;
  std::optional<std::string_view> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
};
enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluentOverlay };

// One window's definition, in the record's own key order. The member
// initialisers are the defaults for keys a definition leaves out.
struct WindowConfig {
  std::string_view label;
  bool create = true;
  url::Url url;
  std::optional<std::string_view> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string_view title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string_view> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::visible;
  std::optional<Position> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string_view> tabbingIdentifier;
  std::optional<std::string_view> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string_view> parent;
  std::optional<url::Url> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string_view> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::standard;
  std::optional<std::string_view> activityName;
  std::optional<std::string_view> createdByActivityName;
  std::optional<std::string_view> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
};

// The record's keys in order with their values (absent keys as null), as the
// record would be written in a configuration document.
nlohmann::ordered_json to_json(const WindowConfig& window);

enum class Isolation { direct, isolated };

struct SecuritySettings {
  std::optional<std::string_view> csp;
  std::optional<std::string_view> devCsp;
  bool freezePrototype = false;
  bool assetCspModificationDisabled = false;
  bool assetProtocolEnabled = false;
  Names assetProtocolScope;
  Isolation isolation = Isolation::direct;
  std::span<const Grant> inlineGrants;
  bool extraHeaders = false;  // no extra response headers are configured
};

// The deep-link facility's protocol: the URL schemes whose links it takes.
// (A protocol may also name domains, a name and a role; this one has none.)
struct DeepLinkProtocol {
  Names schemes;
};
struct DeepLinkSettings {
  DeepLinkProtocol desktop;
};

// Per-facility settings, one member per facility that has any; a facility
// without them runs with its defaults.
struct PluginSettings {
  std::optional<DeepLinkSettings> deepLink;  // "deep-link"
};

struct ShellConfig {
  std::optional<std::string_view> displayName;
  std::optional<std::string_view> version;
  std::string_view identifier;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  bool exposeGlobalApi = false;
  std::optional<url::Url> devServerUrl;
  Names iconFiles;
  std::optional<std::string_view> webviewRuntimeFolder;
  PluginSettings pluginSettings;
};

struct SemanticVersion {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string_view pre;    // empty when absent
  std::string_view build;  // empty when absent
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "1.2.3", "1.2.3-rc.1+build.5"; nothing for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageRecord {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view packageName;
};

}  // namespace zorvo::context
