// The web view of a build with neither a web engine nor the stand-in: the
// program starts, and creating its window fails with a clear reason, so it
// ends as when the engine is missing.
#include "platform/win32/web_view/web_view.h"

namespace zorvo::win32 {

Status prepare_web_engine(std::string_view) { return Status::success(); }

void create_web_view(const WebViewSetup&, WebViewHost&, WebViewCreated done) {
  done(Error{"this build of Zorvo has no web view engine"});
}

}  // namespace zorvo::win32
