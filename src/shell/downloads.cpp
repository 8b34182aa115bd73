/*
 * Saves a window's download under a free partial name in the Downloads folder, then gives it a
 * free final name or removes it, and tells the user. Downloads::start creates the partial file and
 * records its folder and safe name in pending_ by path. Downloads::finished must follow with that
 * same path. Notifications that carry a file are kept in shown_ by id until the desktop reports an
 * event for them.
 */
#include "shell/downloads.h"

#include <cstdio>

#include "platform/files.h"
#include "shell/download_names.h"
#include "shell/shell_origin.h"

namespace zorvo::shell {
namespace {

constexpr std::string_view partial_ending = ".part";
// Names tried before giving up: "report (1).pdf" ... "report (999).pdf".
constexpr unsigned name_tries = 1000;

void note(std::string_view text) {
  std::fprintf(stderr, "zorvo-desktop: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

std::string Downloads::start(const platform::DownloadRequest& request, const url::Url* home) {
  // A window without a start page, or a document of another origin, is refused silently.
  if (home == nullptr || !may_download(request, *home)) return {};
  auto folder = backend_.downloads_folder();
  if (!folder) {
    note("cannot download: " + folder.error().text);
    tell("Download failed", "There is no Downloads folder to save to.");
    return {};
  }
  const std::string name = safe_file_name(request.suggested_name);
  // Number 0 keeps the plain name, then "report (1).pdf.part", and so on.
  for (unsigned number = 0; number < name_tries; ++number) {
    const std::string partial =
        platform::path_in(*folder, numbered_file_name(name, number) + std::string(partial_ending));
    auto created = platform::create_new_file(partial);
    if (!created) {
      note("cannot download: " + created.error().text);
      break;
    }
    // Another file has this name, so the next number is tried.
    if (*created == platform::Placed::exists) continue;
    // The unnumbered name is kept, so the final name is chosen afresh when the download finishes.
    pending_[partial] = {*folder, name};
    return partial;
  }
  tell("Download failed", name + " could not be saved in the Downloads folder.");
  return {};
}

Result<std::string> Downloads::place(const std::string& partial, const Pending& pending) {
  for (unsigned number = 0; number < name_tries; ++number) {
    const std::string name = numbered_file_name(pending.name, number);
    auto renamed = platform::rename_without_replacing(partial, platform::path_in(pending.folder, name));
    // Any failure other than a taken name stops at once.
    if (!renamed) return renamed.error();
    if (*renamed == platform::Placed::done) return name;
  }
  return Error{"every name for " + pending.name + " is taken"};
}

void Downloads::finished(std::string_view partial, Status outcome) {
  const auto found = pending_.find(partial);
  if (found == pending_.end()) return;
  // Copied before the erase, which invalidates `found`.
  const std::string file = found->first;
  const Pending pending = found->second;
  pending_.erase(found);
  if (outcome) {
    auto placed = place(file, pending);
    if (placed)
      return tell("Download complete", *placed + " is in your Downloads folder.",
                  platform::path_in(pending.folder, *placed));
    // A failed rename counts as a failed download, so the partial file is removed below.
    outcome = placed.error();
  }
  note("download of " + pending.name + " failed: " + outcome.error().text);
  platform::remove_file(file);
  tell("Download failed", pending.name + " could not be downloaded.", "");
}

void Downloads::tell(std::string title, std::string body, std::string file) {
  const auto opened = notifications_.open(shell_origin.serialised(), "", "");
  // A notification the book evicted is closed on the desktop, and its file is forgotten.
  if (opened.evicted != 0) {
    backend_.close_notification(opened.evicted);
    shown_.erase(opened.evicted);
  }
  std::string markup = markup_escaped(body);
  if (!file.empty()) shown_.emplace(opened.id, std::move(file));
  backend_.show_notification({opened.id, std::move(title), std::move(body), std::move(markup), 0},
                             [this, id = opened.id](Status shown) {
                               // If the notification could not be shown, its id and file are
                               // released.
                               if (shown) return;
                               notifications_.forget(id);
                               shown_.erase(id);
                               note("cannot tell of a download: " + shown.error().text);
                             });
}

void Downloads::on_notification(std::uint64_t id, platform::NotificationEvent event) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  if (event == platform::NotificationEvent::clicked)
    if (Status shown = show(found->second); !shown) note("cannot show a download: " + shown.error().text);
  // Dropped after any event, so a second event shows nothing.
  shown_.erase(found);
}

}  // namespace zorvo::shell
