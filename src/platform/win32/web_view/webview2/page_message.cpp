/*
 * Translates between the bridge messages of pages and the shell. parse_posted_call checks a posted
 * call strictly and turns its command's code units into UTF-8. reply_message builds the answer
 * that the page's listener matches by id. origin_of_source derives a caller's origin from its
 * address. serves_shell_request decides which requests on the shell's origin get answered.
 * FrameRoutes counts the committed documents of each frame, so a ticket taken for one document
 * still reaches only while that frame holds that same document.
 */
#include "platform/win32/web_view/webview2/page_message.h"

#include <atomic>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/utf16.h"
#include "shell/shell_origin.h"
#include "url/url.h"

namespace zorvo::win32::webview2 {

using nlohmann::json;

namespace {

bool is_shell_document(std::string_view url, const platform::AssetOrigin& shell) {
  return origin_of_source(url, shell) == shell.serialised();
}

// A command name as its code units: an array of integers below 2^16.
std::optional<std::string> command_name(const json& units) {
  if (!units.is_array()) return std::nullopt;
  std::u16string name;
  name.reserve(units.size());
  for (const json& unit : units) {
    // Negatives, fractions and values above 0xFFFF fail the whole name; for example, [104, 105]
    // becomes "hi".
    if (!unit.is_number_unsigned() || unit.get<std::uint64_t>() > 0xFFFF) return std::nullopt;
    name.push_back(static_cast<char16_t>(unit.get<std::uint64_t>()));
  }
  return base::utf8_of_units(name);
}

// The address the runtime asks for: without the fragment, which it never sends.
std::string requested(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  if (!parsed) return {};
  const std::string_view href = parsed->href();
  // For example, ".../index.html#top" becomes ".../index.html"; an address that does not parse
  // gives an empty string.
  return std::string(href.substr(0, href.find('#')));
}

}  // namespace

std::optional<PostedCall> parse_posted_call(std::string_view message_json) {
  const json message = json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  const auto command = message.find("command");
  const auto args = message.find("args");
  const auto opaque = message.find("opaque");
  const bool marked = opaque != message.end();
  // Any key beyond id, command, args and an optional opaque rejects the message.
  if (message.size() != (marked ? 4u : 3u)) return std::nullopt;
  if (id == message.end() || command == message.end() || args == message.end()) return std::nullopt;
  if (!id->is_number_unsigned() || !args->is_string()) return std::nullopt;
  // The mark must be the literal true; false or any other value rejects the message.
  if (marked && *opaque != true) return std::nullopt;
  auto name = command_name(*command);
  if (!name) return std::nullopt;
  PostedCall call{id->get<std::uint64_t>(), std::move(*name), args->get<std::string>(), marked};
  // The page's own text must at least be JSON: the shell reads it as such.
  if (!json::accept(call.args)) return std::nullopt;
  return call;
}

std::string reply_message(std::uint64_t id, const platform::Reply& reply) {
  // The replace handler turns invalid UTF-8 in the body into replacement characters instead of
  // throwing.
  return json{{"id", id}, {"ok", reply.ok}, {"body", reply.body}}.dump(-1, ' ', false,
                                                                         json::error_handler_t::replace);
}

std::string origin_of_source(std::string_view source, const platform::AssetOrigin& shell) {
  const auto url = url::Url::parse(source);
  // Unparsable addresses and any scheme other than http(s) or the shell's get the opaque origin.
  if (!url) return "null";
  if (url->scheme() == "http" || url->scheme() == "https") return url->origin();
  if (shell::on_origin(*url, shell)) return shell.serialised();
  return "null";
}

std::string response_headers(const platform::AssetResponse& response) {
  return "Content-Type: " + std::string(response.content_type) +
         "\r\nContent-Security-Policy: " + std::string(response.content_security_policy);
}

bool serves_shell_request(std::string_view url, bool document, std::string_view top_document,
                          std::string_view shell_target, const platform::AssetOrigin& shell) {
  // Everything that a shell top document asks for is served; otherwise only the document request
  // for shell_target itself is served, with fragments ignored on both sides.
  if (is_shell_document(top_document, shell)) return true;
  return document && is_shell_document(url, shell) && requested(url) == requested(shell_target);
}

FrameRoutes::Frame FrameRoutes::add() {
  const Frame frame = next_++;
  // A new frame starts at document 0; each commit raises that count, which invalidates older
  // tickets.
  documents_[frame] = 0;
  return frame;
}

void FrameRoutes::committed(Frame frame) {
  if (auto found = documents_.find(frame); found != documents_.end()) ++found->second;
}

std::optional<FrameRoutes::Ticket> FrameRoutes::ticket(Frame frame) const {
  const auto found = documents_.find(frame);
  if (found == documents_.end()) return std::nullopt;
  return Ticket{frame, found->second};
}

// A ticket is stale once its frame has been removed or has committed another document.
bool FrameRoutes::reaches(const Ticket& ticket) const {
  const auto found = documents_.find(ticket.frame);
  return found != documents_.end() && found->second == ticket.document;
}

std::uint64_t FrameRoutes::next_serial() {
  // One counter for the whole process, shared by every FrameRoutes, so serials start at 1 and
  // never repeat.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::string FrameRoutes::document_name(const Ticket& ticket) const {
  // For example, serial 2, frame 5 and document 3 give "2/5/3".
  return std::to_string(serial_) + "/" + std::to_string(ticket.frame) + "/" + std::to_string(ticket.document);
}

}  // namespace zorvo::win32::webview2
