#include "platform/win32/window/dark_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace zorvo::win32 {
namespace {

TEST(TitleBarDarkMode, FollowsTheAppThemeFromWindows10_20H1AndLeavesOlderSystemsAlone) {
  struct Case {
    std::uint32_t build;
    std::optional<std::uint32_t> apps_use_light_theme;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {17763, 0, std::nullopt},       // 1809: the attribute is not there under this number
      {18363, 0, std::nullopt},       // 1909
      {19040, 0, std::nullopt},
      {19041, 0, true},               // 20H1, dark apps
      {19041, 1, false},              // light apps
      {19041, std::nullopt, false},   // never switched: light
      {22631, 0, true},               // Windows 11
      {22631, 1, false},
      {22631, 7, false},              // only 0 means dark
      {0, 0, std::nullopt},           // the build could not be read
  };
  for (const Case& c : cases)
    EXPECT_EQ(title_bar_dark_mode(c.build, c.apps_use_light_theme), c.dark)
        << "build " << c.build << ", AppsUseLightTheme " << c.apps_use_light_theme.value_or(~0u);
}

}  // namespace
}  // namespace zorvo::win32
