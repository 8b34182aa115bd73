// Camera, microphone and screen for the web app. Only the web origin's own
// top-level document may ask, and the user decides in a prompt of the
// program's that names what is asked; the answer holds for the rest of the
// run. Any other document is refused without asking.
#pragma once

#include <string>
#include <string_view>

#include "platform/media_request.h"
#include "url/url.h"

namespace zorvo::shell {

// "Zorvo wants to use your camera and microphone", and on a line of its own
// what asks: "Asked by https://app.zorvo.example", the asking document's
// origin.
std::string media_question(std::string_view product, const platform::MediaRequest& request);

class MediaPermissions {
 public:
  enum class Decision { allow, deny, ask };

  // `web_origin`: the window's start page, whose origin alone may ask.
  Decision decide(const platform::MediaRequest& request, const url::Url* web_origin) const;
  // The user's answer to a request: for each thing it asked for.
  void remember(const platform::MediaRequest& request, bool allowed);

 private:
  enum Answer { unasked, allowed, denied };
  Answer camera_ = unasked, microphone_ = unasked, screen_ = unasked;
};

}  // namespace zorvo::shell
