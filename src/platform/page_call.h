// A call from a page to the shell through the page bridge.
#pragma once

#include <functional>
#include <string>

namespace zorvo::platform {

struct Reply {
  bool ok = false;
  // JSON text when ok; otherwise the rejection text (plain, not JSON).
  std::string body;

  static Reply resolve(std::string json) { return {true, std::move(json)}; }
  static Reply reject(std::string text) { return {false, std::move(text)}; }
};

struct PageCall {
  std::string command;       // "plugin:window|title" or an own command name
  std::string args = "{}";   // JSON text as the page sent it
  std::string window_label;
  std::string webview_label;
  // The serialised URL of the calling frame's own document, as the web
  // engine reports it; never taken from anything the page sends.
  std::string origin;
  // Answers the page; must be called exactly once, on the main thread.
  std::function<void(Reply)> respond;
};

}  // namespace zorvo::platform
