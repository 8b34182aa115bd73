/*
 * Tests the WebView2 transport's host side without WebView2. parse_posted_call must accept only
 * the exact message shape the transport posts, and reply_message must build the JSON answer.
 * origin_of_source and serves_shell_request decide what counts as the shell's own document.
 * FrameRoutes ties each call's ticket to the document that made it, so no reply reaches a document
 * that has since committed or been removed.
 */
#include "platform/win32/web_view/webview2/page_message.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/shell_origin.h"

namespace {

using namespace zorvo::win32::webview2;
// The shell origin is passed in as a parameter to every origin and asset check below.
constexpr auto& shell = zorvo::shell::shell_origin;

// args arrives as a JSON string that holds JSON, not as an object. The id may be as large as the
// biggest std::uint64_t, and opaque is false when it is absent.
TEST(WebView2PostedCall, TakesTheTransportsShape) {
  // "plugin:a|b"
  const auto call =
      parse_posted_call(R"({"id":7,"command":[112,108,117,103,105,110,58,97,124,98],"args":"{\"a\":[1]}"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->command, "plugin:a|b");
  EXPECT_EQ(call->args, R"({"a":[1]})");
  // An empty command array and args of "null" are still accepted.
  EXPECT_TRUE(parse_posted_call(R"({"args":"null","command":[],"id":18446744073709551615})"));
  EXPECT_FALSE(call->opaque);
  const auto marked = parse_posted_call(R"({"id":8,"command":[99],"args":"{}","opaque":true})");
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->opaque);
}

// Every unit arrives: a NUL does not end the name, a lone surrogate is not
// dropped or replaced (the shell refuses such a name, naming what came).
TEST(WebView2PostedCall, KeepsEveryUnitOfTheCommandName) {
  // Each case pairs a JSON array of UTF-16 code units with the exact bytes the command must hold.
  const std::pair<const char*, std::string> cases[] = {
      {"[97,0,98]", std::string("a\0b", 3)},
      {"[97,56320]", "a\xED\xB0\x80"},
      {"[55296]", "\xED\xA0\x80"},
      {"[55357,56832]", "\xF0\x9F\x98\x80"},
      {"[56832,55357]", "\xED\xB8\x80\xED\xA0\xBD"},
      {"[252,8364]", "\xC3\xBC\xE2\x82\xAC"},
  };
  for (const auto& [units, name] : cases) {
    const auto call = parse_posted_call(std::string(R"({"id":1,"command":)") + units + R"(,"args":"{}"})");
    ASSERT_TRUE(call) << units;
    EXPECT_EQ(call->command, name) << units;
  }
}

// Each entry breaks one rule of the shape: a field missing, a field of the wrong type, a unit or
// id out of range, an extra key, opaque given as anything but true, invalid UTF-8, or trailing
// text. The 31 must match the number of strings, or the array is padded with null pointers.
TEST(WebView2PostedCall, RefusesWhatTheTransportNeverPosts) {
  // What a page that posts to chrome.webview itself can send.
  static constexpr std::array<const char*, 31> hostile{
      "",
      "not json",
      R"("a string")",
      "[7,\"c\",\"{}\"]",
      "null",
      R"({"id":7,"command":[99]})",
      R"({"id":7,"args":"{}"})",
      R"({"command":[99],"args":"{}"})",
      R"({"id":-1,"command":[99],"args":"{}"})",
      R"({"id":1.5,"command":[99],"args":"{}"})",
      R"({"id":"7","command":[99],"args":"{}"})",
      R"({"id":7,"command":3,"args":"{}"})",
      R"({"id":7,"command":"c","args":"{}"})",
      R"({"id":7,"command":[65536],"args":"{}"})",
      R"({"id":7,"command":[-1],"args":"{}"})",
      R"({"id":7,"command":[99.5],"args":"{}"})",
      R"({"id":7,"command":["c"],"args":"{}"})",
      R"({"id":7,"command":[null],"args":"{}"})",
      R"({"id":7,"command":[[99]],"args":"{}"})",
      R"({"id":7,"command":[99],"args":{}})",
      R"({"id":7,"command":[99],"args":"{"})",
      R"({"id":7,"command":[99],"args":"{}","origin":"zorvo-shell://localhost"})",
      R"({"id":7,"command":[99],"args":"{}","current":true})",
      R"({"id":1e400,"command":[99],"args":"{}"})",
      R"({"id":18446744073709551616,"command":[99],"args":"{}"})",
      "{\"id\":7,\"command\":[99],\"args\":\"\xff\"}",
      R"({"id":7,"command":[99],"args":"{}"} trailing)",
      R"({"id":7,"command":[99],"args":"{}","opaque":false})",
      R"({"id":7,"command":[99],"args":"{}","opaque":1})",
      R"({"id":7,"command":[99],"opaque":true})",
      R"({"id":7,"command":[99],"args":"{}","opaque":true,"x":1})",
  };
  for (const char* message : hostile) EXPECT_FALSE(parse_posted_call(message)) << message;
  // A deeply nested input that never closes must also come back refused.
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_posted_call(deep));
}

TEST(WebView2Reply, CarriesIdOutcomeAndBody) {
  // The reply has exactly the fields id, ok and body, and body carries the command's text as a
  // JSON string.
  const auto resolved = nlohmann::json::parse(reply_message(3, zorvo::platform::Reply::resolve("{\"x\":1}")));
  EXPECT_EQ(resolved, (nlohmann::json{{"id", 3}, {"ok", true}, {"body", "{\"x\":1}"}}));
  const auto rejected = nlohmann::json::parse(reply_message(4, zorvo::platform::Reply::reject("no \"way\"\n")));
  EXPECT_EQ(rejected, (nlohmann::json{{"id", 4}, {"ok", false}, {"body", "no \"way\"\n"}}));
  // Invalid UTF-8 from a command's output still gives valid JSON.
  EXPECT_TRUE(nlohmann::json::accept(reply_message(5, zorvo::platform::Reply::reject("\xc3("))));
}

// Only http and https URLs, and the shell's exact host with no port or credentials, give an
// origin; everything else gives the string "null". The host is lowercased, the default port 443
// and any credentials are dropped, and so are the path, query and fragment.
TEST(WebView2Origin, IsTheSourcesOriginOnlyWhereTheUrlFixesIt) {
  struct Case {
    const char* source;
    const char* origin;
  };
  static constexpr std::array<Case, 17> cases{{
      {"https://app.zorvo.example/page?q=1#f", "https://app.zorvo.example"},
      {"https://app.zorvo.example:443/", "https://app.zorvo.example"},
      {"https://APP.Zorvo.example:8443/x", "https://app.zorvo.example:8443"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://user:pw@evil.example/", "https://evil.example"},
      {"zorvo-shell://localhost/index.html", "zorvo-shell://localhost"},
      {"zorvo-shell://localhost/", "zorvo-shell://localhost"},
      // The shell's scheme elsewhere is no shell document.
      {"zorvo-shell://evil.example/", "null"},
      {"zorvo-shell://localhost:1/", "null"},
      {"zorvo-shell://a@localhost/", "null"},
      {"zorvo-shell:localhost", "null"},
      {"about:blank", "null"},
      {"about:srcdoc", "null"},
      {"data:text/html,<p>", "null"},
      {"blob:https://app.zorvo.example/0b6f", "null"},
      {"file:///C:/Users/ann/evil.html", "null"},
      {"", "null"},
  }};
  for (const Case& c : cases) EXPECT_EQ(origin_of_source(c.source, shell), c.origin) << c.source;
  EXPECT_EQ(origin_of_source("not a url", shell), "null");
  EXPECT_EQ(origin_of_source("javascript:alert(1)", shell), "null");
}

TEST(WebView2Assets, HeadersAreTheTypeAndThePolicy) {
  zorvo::platform::AssetResponse response;
  response.content_type = "text/html";
  response.content_security_policy = "default-src 'self'";
  EXPECT_EQ(response_headers(response), "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'");
}

// The cases show that a request is served when the top level is the shell's own document, or when
// it is a document request whose URL is the navigation target, ignoring the target's fragment. An
// empty top, as on a first start, falls under the second rule.
TEST(WebView2Assets, AreServedOnlyToTheShellsOwnDocuments) {
  constexpr const char* page = "zorvo-shell://localhost/page-lost.html";
  constexpr const char* app = "https://app.zorvo.example/";
  struct Case {
    const char* what;
    const char* url;
    bool document;
    const char* top;
    const char* target;
    bool served;
  };
  static constexpr std::array<Case, 11> cases{{
      {"the shell taking the top level to its page", page, true, app, page, true},
      {"the same, the target with a fragment", page, true, app, "zorvo-shell://localhost/page-lost.html#x", true},
      {"the same, on a first start", page, true, "", page, true},
      {"a file of the shell's page", "zorvo-shell://localhost/style.css", false, page, "", true},
      {"the shell's page reloaded", page, true, page, "", true},
      {"a frame of a remote page, nothing asked", page, true, app, "", false},
      {"a frame of a remote page, while the shell asks for another page", "zorvo-shell://localhost/other.html", true,
       app, page, false},
      {"a subresource of a remote page while the shell navigates", page, false, app, page, false},
      {"an image in a remote page", "zorvo-shell://localhost/icon.png", false, app, "", false},
      {"a top level on the shell's scheme elsewhere", "zorvo-shell://localhost/x", false,
       "zorvo-shell://evil.example/", "", false},
      {"an opaque top level", page, false, "about:blank", "", false},
  }};
  for (const Case& c : cases) EXPECT_EQ(serves_shell_request(c.url, c.document, c.top, c.target, shell), c.served) << c.what;
}

// ticket(frame) gives a ticket for the frame's current document. committed(frame) makes only that
// frame's earlier tickets unreachable, and remove(frame) ends the frame for good.
TEST(WebView2FrameRoutes, AnswerOnlyTheDocumentThatAsked) {
  FrameRoutes routes;
  const auto top_call = routes.ticket(FrameRoutes::top);
  ASSERT_TRUE(top_call);
  const FrameRoutes::Frame frame = routes.add();
  const FrameRoutes::Frame other = routes.add();
  EXPECT_NE(frame, other);
  EXPECT_NE(frame, FrameRoutes::top);
  const auto frame_call = *routes.ticket(frame);
  const auto other_call = *routes.ticket(other);

  // A commit in one frame leaves the others' replies alone.
  routes.committed(frame);
  EXPECT_FALSE(routes.reaches(frame_call));
  EXPECT_TRUE(routes.reaches(other_call));
  EXPECT_TRUE(routes.reaches(*top_call));
  // A ticket taken after the commit reaches the new document.
  EXPECT_TRUE(routes.reaches(*routes.ticket(frame)));

  // A removed frame takes no reply and gives no ticket, not even after
  // another frame is created.
  routes.remove(other);
  EXPECT_FALSE(routes.reaches(other_call));
  EXPECT_FALSE(routes.ticket(other));
  const FrameRoutes::Frame later = routes.add();
  // Frame ids are not reused, so the tickets of a removed frame stay dead.
  EXPECT_NE(later, other);
  EXPECT_FALSE(routes.reaches(other_call));

  routes.committed(FrameRoutes::top);
  EXPECT_FALSE(routes.reaches(*top_call));
  // A commit for a removed frame must not bring the frame back.
  routes.committed(other);  // a late event for a frame that is gone
  EXPECT_FALSE(routes.ticket(other));
}

// What the shell matches a notification's listener by: each document has
// a name of its own, and so do those of a view made anew (a browser crash).
TEST(WebView2FrameRoutes, EachDocumentHasANameOfItsOwn) {
  // anew stands for a view made anew; its top document must not share a name with any of the first
  // view's documents.
  FrameRoutes routes, anew;
  const FrameRoutes::Frame frame = routes.add();
  const auto first_top = *routes.ticket(FrameRoutes::top), first_frame = *routes.ticket(frame);
  // Two tickets for the same document give the same name.
  EXPECT_EQ(routes.document_name(first_top), routes.document_name(*routes.ticket(FrameRoutes::top)));
  routes.committed(FrameRoutes::top);
  const std::set<std::string> names = {routes.document_name(first_top), routes.document_name(first_frame),
                                       routes.document_name(*routes.ticket(FrameRoutes::top)),
                                       anew.document_name(*anew.ticket(FrameRoutes::top))};
  // Four names: the first top document, the frame, the top document after its commit, and the
  // other view's top document.
  EXPECT_EQ(names.size(), 4u);
}

}  // namespace
