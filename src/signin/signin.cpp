/*
 * Handles the browser sign-in round trip. The page's login command opens the web origin's login
 * page in the default browser. Deep-link announcements are parsed and logged without credentials,
 * query or fragment. Each link that matches the auth callback sends the main window's page to the
 * web app's callback page with the link's query, then brings the window forward. A second launch
 * only reveals the main window.
 */
#include "signin/signin.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "tray/tray.h"
#include "zorvo/build_settings.h"

namespace zorvo::signin {

namespace {

// A line that cannot be written (no standard output, a closed pipe) is
// dropped; handling goes on.
void log_line(std::string_view text) {
  std::string line = "[zorvo-desktop] ";
  line.append(text).push_back('\n');
  // Standard output is flushed only after a whole line was written, and clearerr then resets the
  // stream's error flag so that one failed write does not stick to later lines.
  if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size()) std::fflush(stdout);
  std::clearerr(stdout);
}

}  // namespace

bool handle_command(platform::PageCall& call, shell::AppHandle app) {
  if (call.command != login_command) return false;
  const std::string address = std::string(build::web_origin) + "/login";
  Status opened = app.open_url(address);
  call.respond(opened ? platform::Reply::resolve("null")
                      : platform::Reply::reject(opened.error().text));
  return true;
}

std::optional<std::vector<url::Url>> parse_announcement(std::string_view payload) {
  const nlohmann::json array = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!array.is_array()) return std::nullopt;
  std::vector<url::Url> links;
  for (const nlohmann::json& element : array) {
    // A single non-string or unparsable element discards the whole announcement, not just that
    // link.
    if (!element.is_string()) return std::nullopt;
    auto link = url::Url::parse(element.get_ref<const std::string&>());
    if (!link) return std::nullopt;
    links.push_back(std::move(*link));
  }
  return links;
}

bool is_auth_callback(const url::Url& link) {
  return link.scheme() == auth_callback.scheme && link.has_host() && link.hostname() == auth_callback.host &&
         link.pathname() == auth_callback.path;
}

std::string callback_page_address(const url::Url& link) {
  return std::string(build::web_origin) + "/auth/callback?" + std::string(link.query().value_or(""));
}

std::string navigation_script(std::string_view address) {
  std::string script = "window.location.href = '";
  for (char c : address) {
    // Backslash and single quote are escaped so that the address cannot end the quoted string: a'b
    // is written as a\'b.
    if (c == '\\' || c == '\'') script.push_back('\\');
    script.push_back(c);
  }
  script += "';";
  return script;
}

void on_deep_link(shell::AppHandle app, std::string_view payload) {
  auto links = parse_announcement(payload);
  if (!links) return;
  for (const url::Url& link : *links) {
    log_line("deep link received: " + link.without_credentials_query_and_fragment());
    if (!is_auth_callback(link)) continue;
    // Only whether a query exists is logged, never the query itself.
    log_line(std::string("auth callback deep link \u2014 code present: ") + (link.query() ? "true" : "false"));
    auto window = app.get_window("main");
    if (!window) continue;
    (void)window->evaluate_script(navigation_script(callback_page_address(link)));
    tray::reveal_main_window(app);
  }
}

void on_second_launch(shell::AppHandle app, const std::vector<std::string>&, const std::string&) {
  tray::reveal_main_window(app);
}

}  // namespace zorvo::signin
