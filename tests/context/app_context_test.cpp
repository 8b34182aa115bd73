/*
 * Checks the context that make_app_context builds against the build settings: the shell
 * configuration, its single window, the dev server, the security settings and the package record.
 * context() builds the context once per process, and every test reads that same instance. Further
 * tests pass in a custom asset table and broken built-in texts to check what the builder
 * references and what its errors say. The content security policy constant is split into
 * directives and compared with text rebuilt from the build's host settings.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "context/default_window_icon.h"
#include "url/url.h"
#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

// The function-local static builds the context on first use only; a failed build is reported in
// each test that calls this.
const AppContext& context() {
  static const Result<AppContext> built = make_app_context();
  if (!built) ADD_FAILURE() << built.error().text;
  return built.value();
}

// Copies the Names range into a vector so EXPECT_EQ can compare and print it as a whole.
std::vector<std::string_view> list(Names names) { return {names.begin(), names.end()}; }

// The grant for the web app compares callers' parsed origins with these
// halves of the setting: they must be what parsing the origin gives.
TEST(AppContext, WebOriginIsInItsParsedForm) {
  auto origin = url::Url::parse(build::web_origin);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->origin(), build::web_origin);
  EXPECT_EQ(origin->hostname(), build::web_hostname);
  // value_or(0) turns a URL without a port into 0, which matches only a web_port of 0.
  EXPECT_EQ(origin->port().value_or(0), build::web_port);
}

TEST(AppContext, ConfigurationRecord) {
  const ShellConfig& config = context().config;
  EXPECT_EQ(config.displayName, "Zorvo");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "ai.zorvo.desktop");
  EXPECT_FALSE(config.exposeGlobalApi);
  EXPECT_FALSE(config.webviewRuntimeFolder);
  EXPECT_EQ(list(config.iconFiles), (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                                    "icons/icon.ico"}));
}

TEST(AppContext, OneMainWindowAtTheWebOriginRoot) {
  const std::vector<WindowConfig>& windows = context().config.windows;
  ASSERT_EQ(windows.size(), 1u);
  const WindowConfig& window = windows[0];
  EXPECT_EQ(window.label, "main");
  // The window opens at the root of the web origin: href is the origin with a single "/" appended.
  EXPECT_EQ(window.url.href(), std::string(build::web_origin) + "/");
  EXPECT_EQ(window.url.scheme(), "https");
  EXPECT_EQ(window.url.hostname(), build::web_hostname);
  EXPECT_EQ(window.url.port().value_or(0), build::web_port);
  EXPECT_EQ(window.url.pathname(), "/");
  EXPECT_EQ(window.title, "Zorvo");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.minWidth, 800);
  EXPECT_EQ(window.minHeight, 600);
}

TEST(AppContext, DevServerIsLoopbackPort3000) {
  const std::optional<url::Url>& dev = context().config.devServerUrl;
  ASSERT_TRUE(dev);
  // The parsed href carries the trailing slash of the root path.
  EXPECT_EQ(dev->href(), "http://localhost:3000/");
  EXPECT_EQ(dev->port(), 3000);
}

TEST(AppContext, SecuritySettings) {
  const SecuritySettings& security = context().config.security;
  // The policy is the same constant that the ContentSecurityPolicy tests below take apart.
  EXPECT_EQ(security.csp, content_security_policy);
  EXPECT_FALSE(security.devCsp);
  EXPECT_FALSE(security.freezePrototype);
  EXPECT_FALSE(security.assetCspModificationDisabled);
  EXPECT_FALSE(security.assetProtocolEnabled);
  EXPECT_TRUE(security.assetProtocolScope.empty());
  EXPECT_EQ(security.isolation, Isolation::direct);
  EXPECT_TRUE(security.inlineGrants.empty());
  EXPECT_FALSE(security.extraHeaders);
}

TEST(AppContext, PackageRecord) {
  const PackageRecord& package = context().package;
  EXPECT_EQ(package.name, "Zorvo");
  // The trailing empty strings must match too, so the version parses with no extra parts.
  EXPECT_EQ(package.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(package.authors, build::author);
  EXPECT_EQ(package.description, "Desktop shell that loads the Zorvo web app in a native window");
  EXPECT_EQ(package.packageName, "zorvo-desktop");
}

TEST(AppContext, ConstantDataIsReferencedNotCopied) {
  const AppContext& built = context();
  // Comparing data() pointers rather than contents is what shows the context points at the
  // constant instead of holding a copy; 4096 bytes is 32 by 32 pixels at 4 bytes each.
  EXPECT_EQ(built.defaultWindowIcon.rgba.data(), default_window_icon_rgba.data());
  EXPECT_EQ(built.defaultWindowIcon.rgba.size(), 4096u);
  EXPECT_EQ(built.defaultWindowIcon.width, 32u);
  EXPECT_EQ(built.defaultWindowIcon.height, 32u);
  EXPECT_EQ(built.catalogue.data(), catalogue.data());
  EXPECT_EQ(built.grants.data(), grants.data());
  EXPECT_EQ(built.grant_table, &grant_table);
  EXPECT_EQ(built.assetTable.assets.data(), shell_pages.assets.data());
  // The default build passes no CSP hashes.
  EXPECT_TRUE(built.assetTable.csp_hashes.empty());

  // Static storage, so the array outlives the context that keeps a view of it.
  static constexpr std::string_view hashes[] = {"'sha256-abc='"};
  // An asset table with no assets and one hash; the check below expects the context to hold this
  // exact array.
  Result<AppContext> with_assets = make_app_context(AssetTable{{}, hashes});
  ASSERT_TRUE(with_assets.ok());
  EXPECT_EQ(with_assets->assetTable.csp_hashes.data(), hashes);
}

TEST(AppContext, DeepLinkSettingsTakeTheZorvoScheme) {
  const auto& deep_link = context().config.pluginSettings.deepLink;
  ASSERT_TRUE(deep_link);
  EXPECT_EQ(list(deep_link->desktop.schemes), std::vector<std::string_view>{"zorvo"});
}

// One broken set of built-in texts and the exact error text it must produce.
struct MalformedText {
  BuiltinTexts texts;
  std::string_view error;
};

TEST(AppContext, MalformedBuiltinTextFailsNamingTheValue) {
  // Each case breaks just one text, in order the window URL, the dev server URL and the version;
  // every message quotes the bad value in backticks.
  const MalformedText cases[] = {
      {{"not a url", "http://localhost:3000/", "0.1.0"}, "invalid window url `not a url`: not an absolute URL"},
      {{"/index.html", "http://localhost:3000/", "0.1.0"}, "invalid window url `/index.html`: not an absolute URL"},
      {{"https://app.example/", "http://[::1/", "0.1.0"}, "invalid dev server url `http://[::1/`: not an absolute URL"},
      {{"https://app.example/", "http://localhost:3000/", "0.1"}, "invalid version `0.1`: not a semantic version"},
  };
  for (const MalformedText& c : cases) {
    Result<AppContext> built = make_app_context({}, c.texts);
    // Streaming the expected message names the failing case in the test output.
    ASSERT_FALSE(built.ok()) << c.error;
    EXPECT_EQ(built.error().text, c.error);
  }
}

// Splits on "; " and keeps each directive's first word; for "a b; c d;" it finds "; " at 3, takes
// "a", removes 5 characters, then finds none in "c d;" and takes "c".
std::vector<std::string> directives(std::string_view policy) {
  std::vector<std::string> names;
  while (!policy.empty()) {
    std::size_t end = policy.find("; ");
    std::string_view directive = policy.substr(0, end);
    names.emplace_back(directive.substr(0, directive.find(' ')));
    // With no separator left, the rest is the last directive, so the whole remainder is dropped
    // and the loop ends.
    policy.remove_prefix(end == std::string_view::npos ? policy.size() : end + 2);
  }
  return names;
}

TEST(ContentSecurityPolicy, SevenDirectivesJoinedBySemicolonsEndingInOne) {
  EXPECT_EQ(directives(content_security_policy),
            (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "font-src", "connect-src",
                                      "media-src"}));
  // The split leaves the final ";" in the last directive, so these checks cover the ending and
  // stray separators or spaces instead.
  EXPECT_TRUE(content_security_policy.ends_with(" blob:;"));
  EXPECT_EQ(content_security_policy.find(";;"), std::string_view::npos);
  EXPECT_EQ(content_security_policy.find("  "), std::string_view::npos);
}

TEST(ContentSecurityPolicy, NamesTheConfiguredHosts) {
  const std::string origin(build::web_origin), host(build::web_host);
  // Rebuilt from the host settings, so it holds for any build configuration.
  const std::string expected =
      "default-src 'self' " + origin + " https://*." + host + " https://*." + std::string(build::backend_domain) +
      " wss://*." + std::string(build::backend_domain) + " https://*." + std::string(build::backend_domain2) +
      "; script-src 'self' 'unsafe-inline' 'unsafe-eval' " + origin + " https://*." + host +
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; font-src 'self' data: https://" +
      std::string(build::font_host) + "; connect-src 'self' https: wss:; media-src 'self' blob:;";
  EXPECT_EQ(content_security_policy, expected);
}

TEST(ContentSecurityPolicy, TextForTheDefaultHosts) {
  // The literal below is only valid for the default hosts, so other builds skip it.
  if (build::web_host != "app.zorvo.example" || build::backend_domain != "backend.zorvo.example" ||
      build::backend_domain2 != "backend2.zorvo.example" || build::font_host != "fonts.zorvo.example") {
    GTEST_SKIP() << "built with other hosts";
  }
  EXPECT_EQ(content_security_policy,
            "default-src 'self' https://app.zorvo.example https://*.app.zorvo.example https://*.backend.zorvo.example "
            "wss://*.backend.zorvo.example https://*.backend2.zorvo.example; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://app.zorvo.example https://*.app.zorvo.example; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https:; "
            "font-src 'self' data: https://fonts.zorvo.example; "
            "connect-src 'self' https: wss:; "
            "media-src 'self' blob:;");
}

}  // namespace
}  // namespace zorvo::context
