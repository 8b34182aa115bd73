// Sign-in through the default browser and the links that bring its result
// back: the page command, the deep-link listener and the second-launch
// callback.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_call.h"
#include "shell/app.h"
#include "url/url.h"

namespace zorvo::signin {

inline constexpr std::string_view login_command = "open_login_in_browser";

// The link the web app opens once the browser sign-in is done, compared part
// by part on the parsed link: a link that merely carries this text in its
// query or path (zorvo://evil/?zorvo://auth/callback) is not a callback.
struct CallbackLink {
  std::string_view scheme;
  std::string_view host;
  std::string_view path;
};
inline constexpr CallbackLink auth_callback{"zorvo", "auth", "/callback"};
bool is_auth_callback(const url::Url& link);

// The command handler: knows `open_login_in_browser` and nothing else.
bool handle_command(platform::PageCall& call, shell::AppHandle app);

// The listener for "deep-link://new-url" announcements.
void on_deep_link(shell::AppHandle app, std::string_view payload);

// A later start of the program handed its command line over.
void on_second_launch(shell::AppHandle app, const std::vector<std::string>& arguments,
                      const std::string& working_directory);

// The links of an announcement: a JSON array of absolute URLs, or nothing
// when any part of it is not.
std::optional<std::vector<url::Url>> parse_announcement(std::string_view payload);

// The web app's page that finishes a sign-in, with the link's query.
std::string callback_page_address(const url::Url& link);

// A one-statement script that moves the page to `address`.
std::string navigation_script(std::string_view address);

}  // namespace zorvo::signin
