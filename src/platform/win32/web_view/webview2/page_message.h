// What the WebView2 transport and the shell's own origin come down to once
// the COM around them is taken away: the text a document posts, the origin
// of the document that posted it, the reply sent back, and the frames a
// reply may still reach. Free of Windows headers, so it is tested anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/backend.h"

namespace zorvo::win32::webview2 {

// One call as the transport posts it: {"id": n, "command": [units], "args": "..."}
// (the command name as its UTF-16 code units), and "opaque": true from a
// document whose origin is opaque.
struct PostedCall {
  std::uint64_t id = 0;
  std::string command;  // as base::utf8_of_units writes the units
  std::string args;  // JSON text, as the page handed it to send()
  // The sending document said its own origin is opaque. Only its transport
  // says so, and only to give up what its URL would credit it with (a
  // sandboxed frame of an https page): a page can post messages of its own
  // where the runtime lets it, but it gains nothing by this mark.
  bool opaque = false;
};

// The call in `message_json` (what WebView2 hands over: the posted value as
// JSON text); nullopt for anything else. Never throws.
std::optional<PostedCall> parse_posted_call(std::string_view message_json);

// The reply the transport of the calling document waits for, as JSON text.
std::string reply_message(std::uint64_t id, const platform::Reply& reply);

// The security origin of the document at `source` (the URL WebView2 reports
// for the sender). WebView2 tells only the URL: a sandboxed frame served
// from https has an opaque origin that its URL does not show. Only
// documents whose URL fixes their origin keep it (http, https and the
// shell's own origin, `shell`); every other URL (about:, data:, blob:,
// file:, other schemes, the shell's scheme on any other host, garbage) is
// "null".
std::string origin_of_source(std::string_view source, const platform::AssetOrigin& shell);

// Whether a request for the shell's scheme is answered from the assets;
// the others get a 404. The runtime says neither which frame nor which
// document asked, so what it does say must do: a document is the shell's
// when the shell itself is taking the top level there (`shell_target`, the
// address it asked the view to load, empty when none) or the top level
// shows the shell's own document already (`top_document`, its address);
// anything else, a document's subresource included, only while the top
// level is the shell's. A remote page can then neither show a shell page
// in a frame nor load one of its files.
bool serves_shell_request(std::string_view url, bool document, std::string_view top_document,
                          std::string_view shell_target, const platform::AssetOrigin& shell);

// The response's header lines as the runtime takes them: "Name: value",
// separated by CR LF.
std::string response_headers(const platform::AssetResponse& response);

// Which frames a reply can still reach. The top document is frame 0; each
// sub-frame gets a number when it is created. A call is answered only while
// its frame shows the document that made it: a commit in the frame, or its
// removal, turns away every reply still owed to the document before.
class FrameRoutes {
 public:
  using Frame = std::uint64_t;
  static constexpr Frame top = 0;
  struct Ticket {
    Frame frame = top;
    std::uint64_t document = 0;
  };

  FrameRoutes() { documents_[top] = 0; }
  Frame add();
  void remove(Frame frame) { documents_.erase(frame); }
  void committed(Frame frame);
  // Nullopt when the frame is gone.
  std::optional<Ticket> ticket(Frame frame) const;
  bool reaches(const Ticket& ticket) const;
  // The name of the document a ticket of these routes stands for
  // (PageCall::document), unique in the process: the routes of a view made
  // anew after a browser crash name none of the documents of the old one.
  std::string document_name(const Ticket& ticket) const;

 private:
  std::uint64_t serial_ = next_serial();
  static std::uint64_t next_serial();
  std::unordered_map<Frame, std::uint64_t> documents_;
  Frame next_ = 1;
};

}  // namespace zorvo::win32::webview2
