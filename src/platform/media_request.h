// A page asking for the user's camera, microphone or screen, as a backend
// reports it. The shell decides; the backend carries the answer back.
#pragma once

#include <functional>
#include <string>

#include "platform/page_call.h"

namespace zorvo::platform {

struct MediaRequest {
  bool camera = false;
  bool microphone = false;
  bool screen = false;
  // The security origin of the document that asked, serialised as for a
  // PageCall, or that document's address. An engine that tells only the
  // top-level document's address reports that, and the frame as top.
  std::string origin;
  NavigationFrame frame = NavigationFrame::unknown;
};

// Called exactly once, on the main thread: true grants what was asked.
using MediaAnswer = std::function<void(bool allowed)>;

}  // namespace zorvo::platform
