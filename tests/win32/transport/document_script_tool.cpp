// The WebView2 transport's two sides without WebView2, for a JavaScript
// engine on the build host to run the document's side against the host's:
//
//   document_script_tool script      the script every document gets
//   document_script_tool script -    the same around the bridge function
//                                    read on stdin, with no init scripts
//   document_script_tool parse       the call in the message read on stdin,
//                                    as JSON (its command as the shell's
//                                    messages show it), or "refused"
//   document_script_tool reply ID true|false BODY
//                                    the reply the host sends back
#include <charconv>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/backend.h"
#include "platform/win32/web_view/webview2/bridge_transport.h"
#include "platform/win32/web_view/webview2/page_message.h"
#include "shell/escaped_text.h"
#include "shell/page_scripts.h"

namespace {

using namespace zorvo::win32::webview2;

std::string read_stdin() { return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()}; }

int usage() {
  std::cerr << "usage: document_script_tool script [-] | parse | reply ID true|false BODY\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "script" && argc <= 3) {
    zorvo::platform::PageSetup page;
    std::string bridge;
    if (argc == 3) {
      if (std::string_view(argv[2]) != "-") return usage();
      bridge = read_stdin();
      page.bridge_script = bridge;
    } else {
      // As the engine sets them up for a window that intercepts links.
      page.bridge_script = zorvo::shell::bridge_script;
      static const std::string notifications =
          zorvo::shell::notification_page_script(zorvo::platform::NotificationPermission::granted);
      page.init_scripts = {zorvo::shell::link_interception_script, notifications};
    }
    std::cout << document_script(page);
    return 0;
  }
  if (mode == "parse" && argc == 2) {
    const auto call = parse_posted_call(read_stdin());
    if (!call)
      std::cout << "refused\n";
    else
      std::cout << nlohmann::json{{"id", call->id}, {"command", zorvo::shell::escaped_for_display(call->command)},
                                  {"args", call->args},
                                  {"opaque", call->opaque}}
                       .dump()
                << '\n';
    return 0;
  }
  if (mode == "reply" && argc == 5) {
    const std::string_view digits = argv[2], ok = argv[3];
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size() || (ok != "true" && ok != "false"))
      return usage();
    std::cout << reply_message(id, {ok == "true", argv[4]}) << '\n';
    return 0;
  }
  return usage();
}
