/*
 * Builds the prompt text for a media request and decides on requests. Anything not from the top
 * document of the start page's origin is denied, and otherwise the per-device answers stored by
 * remember allow it, deny it or leave it to the user.
 */
#include "shell/media_permission.h"

#include <vector>

namespace zorvo::shell {

std::string media_question(std::string_view product, const platform::MediaRequest& request) {
  std::vector<std::string_view> things;
  if (request.camera) things.push_back("camera");
  if (request.microphone) things.push_back("microphone");
  if (request.screen) things.push_back("screen");
  std::string question = std::string(product) + " wants to use your ";
  for (std::size_t i = 0; i < things.size(); ++i) {
    // Joins with commas and a final "and": two devices give "camera and microphone", and three
    // give "camera, microphone and screen".
    if (i > 0) question += i + 1 == things.size() ? " and " : ", ";
    question += things[i];
  }
  // An origin that does not parse is named as unknown rather than echoed.
  const auto origin = url::Url::parse(request.origin);
  return question + "\n\nAsked by " + (origin ? origin->origin() : std::string("a page of unknown origin"));
}

MediaPermissions::Decision MediaPermissions::decide(const platform::MediaRequest& request,
                                                    const url::Url* web_origin) const {
  if (!request.camera && !request.microphone && !request.screen) return Decision::deny;
  if (request.frame != platform::NavigationFrame::top || web_origin == nullptr) return Decision::deny;
  const auto origin = url::Url::parse(request.origin);
  if (!origin || origin->origin() != web_origin->origin()) return Decision::deny;
  bool all_allowed = true;
  // One denied device denies the whole request and all allowed allows it; any unasked device, such
  // as a microphone beside an allowed camera, means ask.
  for (auto [asked, answer] : {std::pair{request.camera, camera_}, std::pair{request.microphone, microphone_},
                               std::pair{request.screen, screen_}}) {
    if (!asked) continue;
    if (answer == denied) return Decision::deny;
    all_allowed = all_allowed && answer == allowed;
  }
  return all_allowed ? Decision::allow : Decision::ask;
}

void MediaPermissions::remember(const platform::MediaRequest& request, bool allowed_now) {
  // A later answer overwrites an earlier one for each device the request named.
  const Answer answer = allowed_now ? allowed : denied;
  if (request.camera) camera_ = answer;
  if (request.microphone) microphone_ = answer;
  if (request.screen) screen_ = answer;
}

}  // namespace zorvo::shell
