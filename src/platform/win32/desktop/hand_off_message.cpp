#include "platform/win32/desktop/hand_off_message.h"

namespace zorvo::win32 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

void append_field(std::string& out, std::string_view field) {
  for (char c : field) {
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

std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out.push_back(in[i++]);
      continue;
    }
    // Length of the sequence and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + taken]);
      const bool fits = taken == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++taken;
    }
    if (taken == length)
      out.append(in.substr(i, length));
    else
      out += replacement;  // one for the whole broken start of a sequence
    i += taken;
  }
  return out;
}

std::optional<platform::Launch> decode_hand_off(std::string_view data) {
  if (data.size() > hand_off_limit) return std::nullopt;
  if (const std::size_t nul = data.find('\0'); nul != std::string_view::npos) data = data.substr(0, nul);
  const std::string text = valid_utf8(data);
  platform::Launch launch;
  std::size_t start = 0;
  std::size_t bar = text.find('|');
  launch.working_directory = text.substr(0, bar);
  while (bar != std::string::npos) {
    start = bar + 1;
    bar = text.find('|', start);
    launch.arguments.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
  }
  return launch;
}

}  // namespace zorvo::win32
