// The web view of a build without a web engine: window creation fails with
// a clear reason, so the program ends as when the engine is missing.
#include "platform/win32/web_view.h"

namespace zorvo::win32 {

void create_web_view(const WebViewSetup&, WebViewHost&, WebViewCreated done) {
  done(Error{"this build of Zorvo has no web view engine"});
}

}  // namespace zorvo::win32
