#include "platform/gtk/download_watch.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gtk_backend.h"

namespace zorvo::gtk {
namespace {

constexpr char tracked_key[] = "zorvo-download";

struct Tracked {
  Backend* backend;
  std::string file;  // where the shell has it written; empty: refused, or not asked yet
  std::optional<std::string> failure;
};

// The engine names no frame or document for a download: the request's
// Referer is the document that started it, where it sent one. Without it
// only a blob: address names an origin, that of the document that made it;
// any other address is where the file comes from, not who asked for it.
platform::DownloadRequest request_of(WebKitDownload* download, const char* suggested) {
  platform::DownloadRequest request;
  WebKitURIRequest* asked = webkit_download_get_request(download);
  request.url = webkit_uri_request_get_uri(asked);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(asked);
  const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (referrer != nullptr && *referrer != '\0')
    request.requester = referrer;
  else if (request.url.starts_with("blob:"))
    request.requester = request.url;
  request.suggested_name = suggested != nullptr ? suggested : "";
  return request;
}

// Nothing is written before a destination is set: a refused download is
// cancelled here, before its first byte lands anywhere.
gboolean on_decide_destination(WebKitDownload* download, const char* suggested, Tracked* tracked) {
  WebWindow* window =
      tracked->backend->serving() ? tracked->backend->window_of(webkit_download_get_web_view(download)) : nullptr;
  if (window != nullptr) tracked->file = tracked->backend->sink().on_download(*window, request_of(download, suggested));
  if (tracked->file.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The shell made the file, empty, for this download alone; the engine
  // would otherwise fail on it and delete it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, tracked->file.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, Tracked* tracked) {
  tracked->failure = error != nullptr ? error->message : "the download failed";
}

// Comes after a failure too.
void on_finished(WebKitDownload*, Tracked* tracked) {
  if (tracked->file.empty() || !tracked->backend->serving()) return;
  const std::string file = std::exchange(tracked->file, {});
  tracked->backend->sink().on_download_finished(
      file, tracked->failure ? Status(Error{*tracked->failure}) : Status::success());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, Backend* backend) {
  auto* tracked = new Tracked{backend, {}, {}};
  g_object_set_data_full(G_OBJECT(download), tracked_key, tracked, [](gpointer data) { delete static_cast<Tracked*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracked);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, Backend& backend) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &backend);
}

}  // namespace zorvo::gtk
