/*
 * Packs a launch into one NUL-terminated text with "|" between fields, and splits such text back
 * into a launch.
 */
#include "platform/win32/desktop/hand_off_message.h"

#include "base/utf8.h"

namespace zorvo::win32 {
namespace {

void append_field(std::string& out, std::string_view field) {
  for (char c : field) {
    // Escaping only "|" keeps field borders unambiguous; a "%7C" already in a field passes through
    // unchanged.
    if (c == '|')
      out += "%7C";
    else
      out.push_back(c);
  }
}

}  // namespace

std::string encode_hand_off(const platform::Launch& launch) {
  std::string out;
  append_field(out, launch.working_directory);
  for (const std::string& argument : launch.arguments) {
    out.push_back('|');
    append_field(out, argument);
  }
  out.push_back('\0');
  return out;
}

std::optional<platform::Launch> decode_hand_off(std::string_view data) {
  // The limit applies to the raw bytes, before the text is cut at the NUL.
  if (data.size() > hand_off_limit) return std::nullopt;
  if (const std::size_t nul = data.find('\0'); nul != std::string_view::npos) data = data.substr(0, nul);
  const std::string text = base::valid_utf8(data);
  platform::Launch launch;
  std::size_t start = 0;
  std::size_t bar = text.find('|');
  launch.working_directory = text.substr(0, bar);
  while (bar != std::string::npos) {
    start = bar + 1;
    bar = text.find('|', start);
    // Example: "C:\w|a||b" gives the directory "C:\w" and the arguments "a", "" and "b"; a
    // trailing "|" adds an empty argument.
    launch.arguments.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
  }
  return launch;
}

}  // namespace zorvo::win32
