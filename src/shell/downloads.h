// Downloads of a window's documents: refused unless the web app's own
// documents started them, written under a partial name in the user's
// downloads folder, given their final name only when whole (never one that
// exists), and told of in a notification.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "shell/notification_book.h"
#include "url/url.h"

namespace zorvo::shell {

class Downloads {
 public:
  Downloads(platform::Backend& backend, NotificationBook& notifications)
      : backend_(backend), notifications_(notifications) {}

  // The empty file to write the download to, or empty when it is refused
  // (or no file can be made); `home` is the window's start page.
  std::string start(const platform::DownloadRequest& request, const url::Url* home);
  // Names the whole file, or removes the part, and tells the user.
  void finished(std::string_view partial, Status outcome);
  // What a click on a finished download's notification does: the file in
  // its folder.
  Status show(std::string_view file) { return backend_.show_in_folder(file); }
  // The desktop reports an event of notification `id`, which may be one of
  // the downloads'.
  void on_notification(std::uint64_t id, platform::NotificationEvent event);

 private:
  struct Pending {
    std::string folder;
    std::string name;  // made safe
  };
  // The final name, or a failure.
  Result<std::string> place(const std::string& partial, const Pending& pending);
  // `file`: what a click on the notification shows, if anything.
  void tell(std::string title, std::string body, std::string file = {});

  platform::Backend& backend_;
  NotificationBook& notifications_;
  std::map<std::string, Pending, std::less<>> pending_;  // by partial file
  std::map<std::uint64_t, std::string> shown_;           // files by notification on show
};

}  // namespace zorvo::shell
