// The shell's answer to a request on its own origin, as every backend serves it.
#include "shell/shell_origin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zorvo::shell {
namespace {

constexpr std::uint8_t index_bytes[] = {'<', 'p', '>'};
constexpr context::Asset assets[] = {{"/index.html", index_bytes, "text/html"},
                                     {"app.js", index_bytes, "text/javascript"}};
const context::AssetTable table{assets, {}};

TEST(ShellOrigin, ServesTheTableOnItsOwnOriginOnlyAlwaysWithThePolicy) {
  struct Case {
    const char* url;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"zorvo-shell://localhost/", 200, "text/html"},
      {"zorvo-shell://localhost/index.html?x=1#y", 200, "text/html"},
      {"zorvo-shell://localhost/app.js", 200, "text/javascript"},
      {"zorvo-shell://localhost/missing.js", 404, "text/plain"},
      {"zorvo-shell://localhost/../index.html", 200, "text/html"},
      // Only the origin itself: no other host, port or credentials.
      {"zorvo-shell://other/index.html", 404, "text/plain"},
      {"zorvo-shell://localhost.evil/index.html", 404, "text/plain"},
      {"zorvo-shell://localhost:9/index.html", 404, "text/plain"},
      {"zorvo-shell://user@localhost/index.html", 404, "text/plain"},
      {"https://localhost/index.html", 404, "text/plain"},
      {"garbage", 404, "text/plain"},
      {"", 404, "text/plain"},
  };
  const auto respond = asset_responder(table, "default-src 'self'");
  for (const Case& c : cases) {
    const platform::AssetResponse response = respond(c.url);
    EXPECT_EQ(response.status, c.status) << c.url;
    EXPECT_EQ(response.reason, c.status == 200 ? "OK" : "Not Found") << c.url;
    EXPECT_EQ(response.content_type, c.type) << c.url;
    EXPECT_EQ(response.content_security_policy, "default-src 'self'") << c.url;
    EXPECT_EQ(response.body, c.status == 200 ? "<p>" : "Not Found") << c.url;
  }
}

TEST(ShellOrigin, IsOneSchemeWithOneHost) {
  EXPECT_EQ(shell_origin.serialised(), "zorvo-shell://localhost");
  // A responder keeps its own table: it answers after the caller's is gone.
  std::function<platform::AssetResponse(std::string_view)> respond;
  {
    const context::AssetTable own{assets, {}};
    respond = asset_responder(own, "");
  }
  EXPECT_EQ(respond("zorvo-shell://localhost/app.js").status, 200);
}

}  // namespace
}  // namespace zorvo::shell
