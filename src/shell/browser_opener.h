// What holds for every link the shell hands to the default browser, however
// it got there (the sign-in command, the opener command, new-tab links, a
// navigation to another origin): a page can neither start the browser at
// will nor have a mail program attach the user's files.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace zorvo::shell {

// The browser opens at most `burst` times within `span`, and beyond that at
// most once every `spacing`: a user's clicks are never that fast, a page's
// loop is held to a pace the desktop stands.
class BrowserOpenLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t burst = 5;
  static constexpr std::chrono::seconds span{10};
  static constexpr std::chrono::seconds spacing{1};

  // Whether an opening at `now` may go ahead; one that may is counted.
  bool admit(Clock::time_point now);

 private:
  std::deque<Clock::time_point> opened_;  // oldest first, within the span
};

// The answer to a call whose opening the limit refused.
inline constexpr std::string_view too_many_openings_text =
    "the default browser was asked to open too often; try again in a moment";

// `url`, a serialised URL, without the query parameters of a mailto: link
// that name files to attach (`attach`, `attachment`, in any case and
// percent-encoding); every other part unchanged, and no "?" left when no
// parameter is.
std::string without_mail_attachments(std::string_view url);

}  // namespace zorvo::shell
