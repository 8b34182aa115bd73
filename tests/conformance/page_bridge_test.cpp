// What a backend reports of each page call: the calling document as its
// engine knows it, never what the page claims, and whether that document
// still holds its frame.
#include <map>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "shell/shell_origin.h"

namespace zorvo::conformance {
namespace {

using PageBridge = BackendTest;

TEST_P(PageBridge, EachCallCarriesTheSecurityOriginOfTheCallingDocument) {
  ZORVO_REQUIRE(Ability::pages);
  start();
  ASSERT_NE(open("frames.html"), nullptr);
  ASSERT_TRUE(wait_for([&] { return calls_named("whoami").size() == 6; }));
  settle();

  std::map<std::string, std::string> origins;
  for (const auto& call : calls_named("whoami")) {
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.webview_label, "main");
    EXPECT_TRUE(call.current);
    origins[nlohmann::json::parse(call.args)["frame"]] = call.origin;
  }
  // The top page's call names its own origin although its arguments claim
  // another and it tried to replace the bridge first; a sandboxed frame's
  // origin is opaque even where its address is the shell's own. An engine
  // that tells only a document's address cannot tell a srcdoc's inherited
  // origin from an opaque one and must report it as opaque.
  const std::string own = shell::shell_origin.serialised();
  EXPECT_EQ(origins, (std::map<std::string, std::string>{
                         {"top", own},
                         {"srcdoc", origins["srcdoc"] == "null" ? "null" : own},
                         {address("scripted.html"), own},
                         {"sandboxed srcdoc", "null"},
                         {"data", "null"},
                         {address("scripted.html?sandboxed"), "null"},
                     }));
}

// The shell refuses a call whose document is gone, as the sink here does:
// the backend must report such a call as no longer current, or refuse it
// itself.
TEST_P(PageBridge, ACallThroughABridgeFunctionKeptFromADocumentItsFrameNoLongerHoldsIsRefused) {
  ZORVO_REQUIRE(Ability::pages);
  start();
  ASSERT_NE(open("stale.html"), nullptr);
  ASSERT_TRUE(wait_for([&] { return !calls_named("done").empty(); }));
  const auto outcomes = nlohmann::json::parse(calls_named("done")[0].args);
  const std::vector<std::string> moves = {"to a page with script",
                                          "to a page without script",
                                          "sandboxed, to a page with script",
                                          "sandboxed with scripts, to a page with script",
                                          "to about:blank",
                                          "removed"};
  ASSERT_EQ(outcomes.size(), moves.size()) << outcomes;
  for (const auto& move : moves)
    EXPECT_TRUE(outcomes.value(move, "").starts_with("refused: ")) << move << ": " << outcomes.value(move, "");
  for (const auto& call : calls_named("kept")) EXPECT_FALSE(call.current) << call.args;
  // The documents that took their place have bridges of their own, which are current.
  for (const auto& call : calls_named("whoami")) EXPECT_TRUE(call.current) << call.args;
  EXPECT_TRUE(calls_named("done")[0].current);
}

ZORVO_FOR_EACH_BACKEND(PageBridge);

}  // namespace
}  // namespace zorvo::conformance
