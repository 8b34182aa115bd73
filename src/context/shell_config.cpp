/*
 * Writes a window configuration record as an ordered JSON object and parses semantic version
 * strings. to_json sends every field through a set of value overloads, each turning one field type
 * into JSON, and the optional form writes an absent field as null, so the object always has the
 * same keys in the same order. parse_semantic_version removes the build part, then the pre-release
 * part, then reads three numeric parts. It checks identifiers with valid_identifiers and each
 * number with parse_number, and returns nullopt on the first part that fails.
 */
#include "context/shell_config.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace zorvo::context {
namespace {

using Json = nlohmann::ordered_json;

// One overload per value type of the record; the optional form turns an
// absent key into null.
template <class T>
Json value(const std::optional<T>& optional);

Json value(bool flag) { return flag; }
Json value(double number) { return number; }
Json value(std::string_view text) { return text; }
// An address is written as its href text.
Json value(const url::Url& address) { return address.href(); }
Json value(const Position& position) { return {{"x", position.x}, {"y", position.y}}; }
// A four-element array in r, g, b, a order.
Json value(const Rgba& colour) { return Json::array({colour.r, colour.g, colour.b, colour.a}); }
// nlohmann writes the 16 bytes as a JSON array of 16 numbers.
Json value(const std::array<std::uint8_t, 16>& identifier) { return identifier; }
// Any theme other than light is written as "dark".
Json value(Theme theme) { return theme == Theme::light ? "light" : "dark"; }
Json value(TitleBarStyle style) {
  // Indexed by the enumerator's underlying value, so this order must match the enum's declaration
  // order: 0 visible, 1 transparent, 2 overlay.
  constexpr const char* names[] = {"visible", "transparent", "overlay"};
  return names[static_cast<int>(style)];
}
Json value(BackgroundThrottling throttling) {
  // Same indexing rule: 0 disabled, 1 suspend, 2 throttle.
  constexpr const char* names[] = {"disabled", "suspend", "throttle"};
  return names[static_cast<int>(throttling)];
}
// Any style other than standard is written as "fluentOverlay".
Json value(ScrollBarStyle style) { return style == ScrollBarStyle::standard ? "default" : "fluentOverlay"; }

// Plain "on" is written as true, a margin as its size.
Json value(const PreventOverflow& overflow) { return overflow.margin ? value(*overflow.margin) : value(overflow.enabled); }
// effects is converted by nlohmann directly; state, radius and color go through the value
// overloads.
Json value(const WindowEffects& effects) {
  return {{"effects", effects.effects},
          {"state", value(effects.state)},
          {"radius", value(effects.radius)},
          {"color", value(effects.color)}};
}

// Defined after every plain overload so that the unqualified call in its body can find all of
// them. The declaration at the top lets the overloads above it use the optional form.
template <class T>
Json value(const std::optional<T>& optional) {
  return optional ? value(*optional) : Json(nullptr);
}

// A numeric part: digits only, no leading zero, no overflow.
std::optional<unsigned long long> parse_number(std::string_view text) {
  // Empty text and leading zeros are rejected: "0" passes but "01" does not.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long number = 0;
  // For an unsigned target from_chars accepts no sign, so "-1" and "+1" both fail here.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // result_out_of_range rejects values above the type's maximum. The end check rejects trailing
  // characters: for "1a", end stops at 'a'.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Dot-separated, non-empty identifiers of ASCII letters, digits and "-";
// pre-release identifiers that are all digits take no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  while (true) {
    // When there is no further dot, find gives npos and the part is the whole remainder.
    std::string_view part = text.substr(0, text.find('.'));
    // This catches "", a leading dot, ".." and a trailing dot: after "1." is consumed the
    // remainder is empty.
    if (part.empty()) return false;
    bool digits_only = true;
    for (char c : part) {
      bool digit = c >= '0' && c <= '9';
      if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
      digits_only = digits_only && digit;
    }
    // Applies only to all-digit parts: "01" fails, while "0" and "0a" pass.
    if (numeric_without_leading_zero && digits_only && part.size() > 1 && part[0] == '0') return false;
    // The part reached the end of the text, so every part has passed.
    if (part.size() == text.size()) return true;
    // Skips the part and its dot.
    text.remove_prefix(part.size() + 1);
  }
}

}  // namespace

// ordered_json keeps insertion order, so keys come out in this order. Every key is always present,
// and an absent optional becomes null.
nlohmann::ordered_json to_json(const WindowConfig& w) {
  return {
      {"label", value(w.label)},
      {"create", value(w.create)},
      {"url", value(w.url)},
      {"userAgent", value(w.userAgent)},
      {"dragDropEnabled", value(w.dragDropEnabled)},
      {"center", value(w.center)},
      {"x", value(w.x)},
      {"y", value(w.y)},
      {"width", value(w.width)},
      {"height", value(w.height)},
      {"minWidth", value(w.minWidth)},
      {"minHeight", value(w.minHeight)},
      {"maxWidth", value(w.maxWidth)},
      {"maxHeight", value(w.maxHeight)},
      {"preventOverflow", value(w.preventOverflow)},
      {"resizable", value(w.resizable)},
      {"maximizable", value(w.maximizable)},
      {"minimizable", value(w.minimizable)},
      {"closable", value(w.closable)},
      {"title", value(w.title)},
      {"fullscreen", value(w.fullscreen)},
      {"focus", value(w.focus)},
      {"focusable", value(w.focusable)},
      {"transparent", value(w.transparent)},
      {"maximized", value(w.maximized)},
      {"visible", value(w.visible)},
      {"decorations", value(w.decorations)},
      {"alwaysOnBottom", value(w.alwaysOnBottom)},
      {"alwaysOnTop", value(w.alwaysOnTop)},
      {"visibleOnAllWorkspaces", value(w.visibleOnAllWorkspaces)},
      {"contentProtected", value(w.contentProtected)},
      {"skipTaskbar", value(w.skipTaskbar)},
      {"windowClassname", value(w.windowClassname)},
      {"theme", value(w.theme)},
      {"titleBarStyle", value(w.titleBarStyle)},
      {"trafficLightPosition", value(w.trafficLightPosition)},
      {"hiddenTitle", value(w.hiddenTitle)},
      {"acceptFirstMouse", value(w.acceptFirstMouse)},
      {"tabbingIdentifier", value(w.tabbingIdentifier)},
      {"additionalBrowserArgs", value(w.additionalBrowserArgs)},
      {"shadow", value(w.shadow)},
      {"windowEffects", value(w.windowEffects)},
      {"incognito", value(w.incognito)},
      {"parent", value(w.parent)},
      {"proxyUrl", value(w.proxyUrl)},
      {"zoomHotkeysEnabled", value(w.zoomHotkeysEnabled)},
      {"browserExtensionsEnabled", value(w.browserExtensionsEnabled)},
      {"useHttpsScheme", value(w.useHttpsScheme)},
      {"devtools", value(w.devtools)},
      {"backgroundColor", value(w.backgroundColor)},
      {"backgroundThrottling", value(w.backgroundThrottling)},
      {"javascriptDisabled", value(w.javascriptDisabled)},
      {"allowLinkPreview", value(w.allowLinkPreview)},
      {"disableInputAccessoryView", value(w.disableInputAccessoryView)},
      {"dataDirectory", value(w.dataDirectory)},
      {"dataStoreIdentifier", value(w.dataStoreIdentifier)},
      {"scrollBarStyle", value(w.scrollBarStyle)},
      {"activityName", value(w.activityName)},
      {"createdByActivityName", value(w.createdByActivityName)},
      {"requestedBySceneIdentifier", value(w.requestedBySceneIdentifier)},
      {"generalAutofillEnabled", value(w.generalAutofillEnabled)},
  };
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // Build metadata is split off first, at the first '+', so a '-' inside it ("1.0.0+build-5") is
  // not taken as a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    // Build identifiers may have leading zeros: "+007" passes.
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Splits at the first '-' of what remains. Later dashes stay in the pre-release: "1.0.0-rc-1"
  // gives pre "rc-1".
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    version.pre = text.substr(minus + 1);
    // All-digit pre-release parts may not have leading zeros: "1.0.0-01" fails.
    if (!valid_identifiers(version.pre, true)) return std::nullopt;
    text = text.substr(0, minus);
  }
  unsigned long long* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    // For the last part dot is npos, so substr takes the whole remainder.
    std::optional<unsigned long long> number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    if (!last) text.remove_prefix(dot + 1);
  }
  // Example: "1.2.3-rc.1+b7" gives major 1, minor 2, patch 3, pre "rc.1", build "b7".
  return version;
}

}  // namespace zorvo::context
