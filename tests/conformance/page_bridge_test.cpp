// What a backend reports of each page call: the calling document as its
// engine knows it, never what the page claims, and whether that document
// still holds its frame.
#include <map>
#include <set>
#include <string>
#include <vector>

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
  std::set<std::string> documents;
  for (const auto& call : calls_named("whoami")) {
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.webview_label, "main");
    EXPECT_TRUE(call.current);
    origins[nlohmann::json::parse(call.args)["frame"]] = call.origin;
    EXPECT_FALSE(call.document.empty());
    documents.insert(call.document);
  }
  // Each document has a name of its own, also beside one of its origin.
  EXPECT_EQ(documents.size(), 6u);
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
  for (const auto& call : calls_named("kept")) {
    EXPECT_FALSE(call.current) << call.args;
    // Nor does it speak for the document that took its place.
    EXPECT_TRUE(call.document.empty()) << call.args;
  }
  // The documents that took their place have bridges of their own, which are current.
  for (const auto& call : calls_named("whoami")) EXPECT_TRUE(call.current) << call.args;
  EXPECT_TRUE(calls_named("done")[0].current);
}

// Every UTF-16 unit of a command name reaches the shell, in the form
// base::utf8_of_units gives it: a NUL does not end the name, and a lone
// surrogate is neither dropped nor replaced nor the end of the name.
TEST_P(PageBridge, EveryUnitOfACommandNameReachesTheShell) {
  ZORVO_REQUIRE(Ability::pages);
  start();
  ASSERT_NE(open("names.html"), nullptr);
  ASSERT_TRUE(wait_for([&] { return !calls_named("names sent").empty(); }));
  const std::vector<std::string> expected = {
      std::string("open_login_in_browser\0x", 23), "plugin:notification|notify\xED\xB0\x80", "\xED\xA0\x80",
      "\xED\xB8\x80\xED\xA0\xBD", "x\xF0\x9F\x98\x80", "Z\xC3\xBCrich \xE2\x98\x83", "", std::string(1, '\0')};
  ASSERT_EQ(calls_named("names sent")[0].args, std::to_string(expected.size()));
  std::vector<std::string> received(expected.size(), "(no call)");
  for (const auto& call : sink_.calls)
    if (call.command != "names sent") received.at(std::stoul(call.args)) = call.command;
  EXPECT_EQ(received, expected);
}

ZORVO_FOR_EACH_BACKEND(PageBridge);

}  // namespace
}  // namespace zorvo::conformance
