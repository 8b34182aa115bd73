// Which caller a page call is judged as: the calling document's security
// origin as the backend reports it, and only while its frame still holds it.
#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using testing::MemoryBackend;

const std::string web = std::string(build::web_origin);

struct Case {
  const char* what;
  std::string origin;
  bool current;
  std::string command;
  platform::Reply reply;
};

// The program's own command, as the web origin's grant names it.
bool own_command(platform::PageCall& call, AppHandle) {
  if (call.command != "open_login_in_browser") return false;
  call.respond(platform::Reply::resolve("null"));
  return true;
}

TEST(Caller, OnlyTheCurrentDocumentOfTheWebOriginOrTheShellsOwnIsAdmitted) {
  const auto refused = [](const std::string& command) {
    return platform::Reply::reject("Command " + command + " not allowed by ACL");
  };
  const auto gone = platform::Reply::reject("the calling document is gone");
  const Case cases[] = {
      {"the web app", web, true, "plugin:notification|request_permission", platform::Reply::resolve("\"granted\"")},
      {"the shell's own page", "zorvo-shell://localhost", true, "plugin:deep-link|get_current",
       platform::Reply::resolve("null")},
      // A sandboxed frame of the web app's address, a data: frame.
      {"an opaque origin", "null", true, "plugin:notification|request_permission",
       refused("plugin:notification|request_permission")},
      {"the web app, own command", web, true, "open_login_in_browser", platform::Reply::resolve("null")},
      {"an opaque origin, own command", "null", true, "open_login_in_browser", refused("open_login_in_browser")},
      {"no origin", "", true, "plugin:deep-link|get_current", refused("plugin:deep-link|get_current")},
      // A bridge function kept from a document its frame has replaced.
      {"a replaced document of the web app", web, false, "open_login_in_browser", gone},
      {"a replaced document of the shell", "zorvo-shell://localhost", false, "plugin:deep-link|get_current", gone},
      {"a replaced document, unknown command", "", false, "nonsense", gone},
  };
  for (const Case& c : cases) {
    MemoryBackend backend;
    std::optional<platform::Reply> reply;
    auto requests = testing::while_running(
        backend, std::move(shell::Builder().plugin(Notifications{}).plugin(DeepLink{}).invoke_handler(own_command)),
        [&](AppHandle) {
          platform::PageCall call{c.command, "{}", "main", "main", c.origin,
                                  [&](platform::Reply r) { reply = std::move(r); }};
          call.current = c.current;
          backend.sink->on_page_call(std::move(call));
        });
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->ok, c.reply.ok) << c.what;
    EXPECT_EQ(reply->body, c.reply.body) << c.what;
    if (!reply->ok) {
      EXPECT_TRUE(requests.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace zorvo::shell
