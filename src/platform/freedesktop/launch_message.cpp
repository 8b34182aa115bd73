/*
 * Turns a Launch into a length-prefixed byte message and back. put_u32 and put_bytes append
 * big-endian integers and sized strings, and take_u32 and take_bytes consume the same from the
 * front of a view. The decoder therefore walks the fields in the order the encoder wrote them and
 * refuses the message at the first one that does not fit. Whether a token is present decides both
 * the tag and whether a last field follows.
 */
#include "platform/freedesktop/launch_message.h"

#include <cstdint>

#include "platform/freedesktop/activation_token.h"

namespace zorvo::freedesktop {

using platform::Launch;
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  // Most significant byte first: 1542 becomes the bytes 00 00 06 06.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void put_bytes(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Consumes from the front of `in`; nothing when too few bytes remain.
std::optional<std::uint32_t> take_u32(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  // Casting through unsigned char keeps a byte such as 0xff from sign-extending into the higher
  // bits.
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(4);
  return value;
}

std::optional<std::string> take_bytes(std::string_view& in) {
  auto size = take_u32(in);
  // On failure the length is already consumed, but every caller then gives up the whole message.
  if (!size || *size > in.size()) return std::nullopt;
  std::string bytes(in.substr(0, *size));
  in.remove_prefix(*size);
  return bytes;
}

}  // namespace

std::string encode_launch(const Launch& launch) {
  std::string out;
  const bool token = !launch.activation_token.empty();
  put_u32(out, token ? launch_message_with_token_tag : launch_message_tag);
  put_bytes(out, launch.working_directory);
  put_u32(out, static_cast<std::uint32_t>(launch.arguments.size()));
  for (const auto& argument : launch.arguments) put_bytes(out, argument);
  if (token) put_bytes(out, launch.activation_token);
  return out;
}

std::optional<Launch> decode_launch(std::string_view in) {
  const auto tag = take_u32(in);
  // An empty optional equals neither tag, so a message shorter than four bytes is refused here.
  if (tag != launch_message_tag && tag != launch_message_with_token_tag) return std::nullopt;
  Launch launch;
  auto directory = take_bytes(in);
  auto count = take_u32(in);
  // Each argument needs at least its length, so a count beyond that is a lie
  // and must not reserve memory.
  if (!directory || !count || *count > in.size() / 4) return std::nullopt;
  launch.working_directory = std::move(*directory);
  launch.arguments.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto argument = take_bytes(in);
    if (!argument) return std::nullopt;
    launch.arguments.push_back(std::move(*argument));
  }
  if (tag == launch_message_with_token_tag) {
    auto token = take_bytes(in);
    if (!token) return std::nullopt;
    // A token that fails the check is still consumed, so the end-of-message test below holds and
    // the launch survives without it.
    if (is_activation_token(*token)) launch.activation_token = std::move(*token);
  }
  // Any byte left after the last field refuses the whole message.
  if (!in.empty()) return std::nullopt;
  return launch;
}

}  // namespace zorvo::freedesktop
