// The shell's answer to a request on its own origin, as every backend serves it.
#include "shell/shell_origin.h"

#include <gtest/gtest.h>

#include "platform/win32/web_view/webview2/page_message.h"
#include "shell/access_check.h"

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

// Whether an address is the shell's own origin has one answer, whoever asks:
// the grant check, the asset responder, and the WebView2 adapter naming a
// sender's origin.
TEST(ShellOrigin, EveryCallerGivesTheSameAnswer) {
  struct Case {
    const char* address;
    bool ours;
  } cases[] = {
      {"zorvo-shell://localhost/index.html", true},
      {"zorvo-shell://localhost/index.html?x#y", true},
      // The scheme is no special one: its host keeps its case, and is another.
      {"zorvo-shell://LOCALHOST/index.html", false},
      {"zorvo-shell://localhost:9/index.html", false},
      {"zorvo-shell://localhost:0/index.html", false},
      {"zorvo-shell://localhost:65535/index.html", false},
      {"zorvo-shell://user@localhost/index.html", false},
      {"zorvo-shell://:pw@localhost/index.html", false},
      {"zorvo-shell://user:pw@localhost:9/index.html", false},
      {"zorvo-shell://localhost.evil/index.html", false},
      {"zorvo-shell://127.0.0.1/index.html", false},
      {"zorvo-shell:///index.html", false},
      {"zorvo-shell:localhost/index.html", false},
      {"zorvo://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"blob:zorvo-shell://localhost/index.html", false},
  };
  const auto respond = asset_responder(table, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto address = url::Url::parse(c.address);
    ASSERT_TRUE(address);
    EXPECT_EQ(on_origin(*address, shell_origin), c.ours);
    EXPECT_EQ(classify_origin(&*address, shell_origin).context == context::CallContext::local, c.ours);
    EXPECT_EQ(respond(c.address).status, c.ours ? 200 : 404);
    EXPECT_EQ(win32::webview2::origin_of_source(c.address, shell_origin) == shell_origin.serialised(), c.ours);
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
