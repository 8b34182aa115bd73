// Camera, microphone and screen: who may ask, what the user is asked, and
// how long the answer holds.
#include "shell/media_permission.h"

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "running_app.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

using platform::MediaRequest;
using platform::NavigationFrame;
using testing::MemoryBackend;

// The web app's origin as a string. It is the default origin of every request built below, and the
// text after "Asked by" in every expected question.
const std::string web = std::string(build::web_origin);

// The arguments follow the field order of MediaRequest: camera, microphone, screen, origin, frame.
// The defaults make a request from the web app's top document, so each case spells out only what
// differs.
MediaRequest asking(bool camera, bool microphone, bool screen = false, std::string origin = web,
                    NavigationFrame frame = NavigationFrame::top) {
  return {camera, microphone, screen, std::move(origin), frame};
}

TEST(MediaPermission, TheQuestionNamesExactlyWhatIsAsked) {
  // Two devices are joined by "and", and three by a comma and then "and". Every case keeps the
  // order camera, microphone, screen.
  const std::pair<MediaRequest, const char*> cases[] = {
      {asking(true, false), "Zorvo wants to use your camera"},
      {asking(false, true), "Zorvo wants to use your microphone"},
      {asking(true, true), "Zorvo wants to use your camera and microphone"},
      {asking(false, false, true), "Zorvo wants to use your screen"},
      {asking(false, true, true), "Zorvo wants to use your microphone and screen"},
      {asking(true, true, true), "Zorvo wants to use your camera, microphone and screen"},
  };
  // The parentheses build a std::string first. Without them, a const char* would be added to a
  // string literal, which does not compile.
  for (const auto& [request, question] : cases)
    EXPECT_EQ(media_question("Zorvo", request), question + ("\n\nAsked by " + web));
  // What asks is named by its origin alone.
  EXPECT_EQ(media_question("Zorvo", asking(true, false, false, web + "/call?room=1#x")),
            "Zorvo wants to use your camera\n\nAsked by " + web);
}

TEST(MediaPermission, OnlyTheWebAppsTopDocumentIsAsked) {
  // decide takes the window's start page by pointer. The last check below passes nullptr for a
  // window that has none.
  const auto home = url::Url::parse(web + "/");
  const MediaPermissions permissions;
  using enum MediaPermissions::Decision;
  // Only a request from the web origin's top frame that asks for at least one device reaches the
  // user. A path or query on that origin does not matter. A sub or unknown frame, any other
  // origin, loopback, the opaque "null", an empty origin, the shell's own scheme, or a request for
  // no device is denied.
  const std::pair<MediaRequest, MediaPermissions::Decision> cases[] = {
      {asking(true, true), ask},
      {asking(true, false, false, web + "/call?room=1"), ask},
      {asking(true, true, false, web, NavigationFrame::sub), deny},
      {asking(true, true, false, web, NavigationFrame::unknown), deny},
      {asking(true, true, false, "https://foreign.example"), deny},
      {asking(true, true, false, "http://127.0.0.1"), deny},
      {asking(true, true, false, "null"), deny},
      {asking(true, true, false, ""), deny},
      {asking(true, true, false, "zorvo-shell://localhost"), deny},
      {asking(false, false), deny},
  };
  for (const auto& [request, decision] : cases)
    EXPECT_EQ(permissions.decide(request, &*home), decision) << request.origin;
  EXPECT_EQ(permissions.decide(asking(true, true), nullptr), deny) << "a window without a start page";
}

TEST(MediaPermission, AnAnswerHoldsForWhatItWasAbout) {
  const auto home = url::Url::parse(web + "/");
  MediaPermissions permissions;
  using enum MediaPermissions::Decision;
  // remember stores the user's answer for exactly the devices in the request, here the camera
  // alone.
  permissions.remember(asking(true, false), true);
  EXPECT_EQ(permissions.decide(asking(true, false), &*home), allow);
  EXPECT_EQ(permissions.decide(asking(true, true), &*home), ask) << "the microphone was never asked about";
  permissions.remember(asking(false, false, true), false);
  EXPECT_EQ(permissions.decide(asking(false, false, true), &*home), deny);
  // The camera was allowed, but the screen was remembered as denied, so the whole request is
  // denied.
  EXPECT_EQ(permissions.decide(asking(true, false, true), &*home), deny);
  EXPECT_EQ(permissions.decide(asking(true, false, false, "https://foreign.example"), &*home), deny)
      << "an answer for the web app is not one for other origins";
}

TEST(MediaPermission, TheEngineAsksOnceAtATimeAndRemembersUntilTheEnd) {
  MemoryBackend backend;
  std::vector<std::string> answers;
  // answer(what) returns a callback that records the label with the verdict. The label is captured
  // by value, so each callback keeps its own label after answer returns.
  const auto answer = [&](std::string what) { return [&answers, what](bool allowed) { answers.push_back(what + (allowed ? " allowed" : " denied")); }; };
  const auto log = testing::while_running(backend, Builder(), [&](AppHandle) {
    auto& window = *backend.windows.at("main");
    backend.sink->on_media_request(window, asking(true, true), answer("call"));
    backend.sink->on_media_request(window, asking(true, false), answer("camera"));
    backend.sink->on_media_request(window, asking(true, true, false, "https://foreign.example"), answer("foreign"));
    // Three requests arrive while the first is still open. Only that one is put to the user; the
    // other two wait behind it.
    ASSERT_EQ(backend.questions.size(), 1u);
    // The foreign frame waits its turn but is never put to the user.
    EXPECT_TRUE(answers.empty());
    // The pending answer is moved out before the list is cleared, so it survives the clear.
    // Clearing first means the later size check counts only questions asked after this point.
    auto allow = std::move(backend.questions[0]);
    backend.questions.clear();
    // Allowing camera and microphone settles "call" and, from that answer, the waiting "camera"
    // request. "foreign" is denied without asking, which is the order the answers vector expects.
    allow(true);
    backend.sink->on_media_request(window, asking(true, true), answer("again"));
    backend.sink->on_media_request(window, asking(false, false, true), answer("screen"));
    // "again" is answered from memory. Only the screen, never asked about before, produces a new
    // question.
    ASSERT_EQ(backend.questions.size(), 1u);
    backend.questions[0](false);
    // After the user's denial the screen is refused from memory, so the log holds exactly two
    // ask_user lines.
    backend.sink->on_media_request(window, asking(false, false, true), answer("screen again"));
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"call allowed", "camera allowed", "foreign denied", "again allowed",
                                               "screen denied", "screen again denied"}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "ask_user main Zorvo: Zorvo wants to use your camera and microphone\n\nAsked by " + web,
                     "ask_user main Zorvo: Zorvo wants to use your screen\n\nAsked by " + web}));
}

}  // namespace
}  // namespace zorvo::shell
