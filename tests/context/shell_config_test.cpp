/*
 * Checks the window record that make_app_context builds and its JSON form, and the version parser.
 * The main window is compared key by key, in order, against a fixture, and its differences from a
 * default-built record are named. Optional fields that have been set are checked for the JSON form
 * they are written in, and parse_semantic_version is run over a table of accepted and refused
 * texts.
 */
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "context/shell_config.h"
#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

const WindowConfig& main_window() {
  // The context is built once, on the first call, and kept for the whole run. The dereference
  // assumes it was made without error.
  static const Result<AppContext> context = make_app_context();
  return context->config.windows.at(0);
}

std::vector<std::string> keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(WindowConfigJson, MainWindowMatchesTheFixtureKeyForKey) {
  std::ifstream file(ZORVO_CONTEXT_FIXTURES "/window_main.json");
  ASSERT_TRUE(file) << "window_main.json";
  nlohmann::ordered_json expected = nlohmann::ordered_json::parse(file);
  // The fixture is written for the default web host.
  expected["url"] = std::string(build::web_origin) + "/";

  nlohmann::ordered_json actual = to_json(main_window());
  // Comparing the key lists first makes a missing, extra or reordered key fail on its own, before
  // any value is compared.
  ASSERT_EQ(keys(actual), keys(expected));
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(actual[key], value) << key;
}

// The one window leaves every other key at its default, so the member
// initialisers are the record's defaults wherever the two agree.
TEST(WindowConfigJson, MainWindowDiffersFromTheDefaultsOnlyWhereSet) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  const WindowConfig unset{.label = "", .url = *url::Url::parse("https://other.example/")};
#pragma GCC diagnostic pop
  nlohmann::ordered_json defaults = to_json(unset);
  nlohmann::ordered_json window = to_json(main_window());
  std::set<std::string> differing;
  for (const auto& [key, value] : defaults.items()) {
    if (window[key] != value) differing.insert(key);
  }
  // Width and height are among the differences although the defaults are 800 by 600, so the main
  // window sets its own size.
  EXPECT_EQ(differing, (std::set<std::string>{"label", "url", "width", "height", "minWidth", "minHeight", "title"}));
  EXPECT_EQ(defaults["width"], 800);
  EXPECT_EQ(defaults["height"], 600);
  EXPECT_TRUE(defaults["minWidth"].is_null());
}

// A copy of the main window with optional fields set. A set PreventOverflow is written as true, a
// position as an x/y object, a colour as a four-element array and each enum as its name. The unset
// y stays null.
TEST(WindowConfigJson, SetOptionalsAreWrittenInTheirOwnForm) {
  WindowConfig window = main_window();
  window.x = 10;
  window.preventOverflow = PreventOverflow{};
  window.trafficLightPosition = Position{1, 2};
  window.backgroundColor = Rgba{1, 2, 3, 4};
  window.theme = Theme::dark;
  window.backgroundThrottling = BackgroundThrottling::suspend;
  window.scrollBarStyle = ScrollBarStyle::fluentOverlay;
  nlohmann::ordered_json json = to_json(window);
  EXPECT_EQ(json["x"], 10.0);
  EXPECT_EQ(json["y"], nullptr);
  EXPECT_EQ(json["preventOverflow"], true);
  EXPECT_EQ(json["trafficLightPosition"], nlohmann::ordered_json({{"x", 1.0}, {"y", 2.0}}));
  EXPECT_EQ(json["backgroundColor"], nlohmann::ordered_json({1, 2, 3, 4}));
  EXPECT_EQ(json["theme"], "dark");
  EXPECT_EQ(json["backgroundThrottling"], "suspend");
  EXPECT_EQ(json["scrollBarStyle"], "fluentOverlay");
}

struct VersionCase {
  std::string_view text;
  std::optional<SemanticVersion> version;
};

TEST(SemanticVersion, ParsesCoreWithOptionalPreReleaseAndBuild) {
  // Pre-release and build parts follow the core after '-' and '+'. Texts are refused for leading
  // zeros, empty identifiers, surrounding spaces, a prefix, a second '+', and a core value one
  // past the largest unsigned 64-bit number.
  const VersionCase cases[] = {
      {"0.1.0", SemanticVersion{0, 1, 0, "", ""}},
      {"1.2.3-rc.1+build.5", SemanticVersion{1, 2, 3, "rc.1", "build.5"}},
      {"1.0.0-alpha-1", SemanticVersion{1, 0, 0, "alpha-1", ""}},
      {"1.0.0-0.x.7", SemanticVersion{1, 0, 0, "0.x.7", ""}},
      {"1.0.0+001.sha-5", SemanticVersion{1, 0, 0, "", "001.sha-5"}},
      {"18446744073709551615.0.0", SemanticVersion{18446744073709551615ull, 0, 0, "", ""}},
      {"", std::nullopt},
      {"0.1", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.2.03", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3+a+b", std::nullopt},
  };
  for (const VersionCase& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.version) << "`" << c.text << "`";
}

}  // namespace
}  // namespace zorvo::context
