// The message a later start of the program sends to the running instance:
// its working directory and full argument list, framed so that every byte
// (a "|", a newline, a NUL) arrives unchanged.
//
// Layout, all integers 32-bit big-endian: the tag 1542, the working
// directory as a length and its bytes, the number of arguments, then each
// argument as a length and its bytes. Nothing may follow.
//
// A launch with an activation token is sent under the tag 1543, with the
// token as a length and its bytes after the arguments. A reader that knows
// only 1542 refuses it, and the sender then hands the launch over without
// the token; a launch without one is always sent under 1542.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace zorvo::freedesktop {

inline constexpr std::uint32_t launch_message_tag = 1542;
inline constexpr std::uint32_t launch_message_with_token_tag = 1543;
// The running instance refuses anything longer, so a stray peer cannot make
// it buffer without end.
inline constexpr std::size_t launch_message_limit = 64 * 1024;

std::string encode_launch(const platform::Launch& launch);
// Nothing for a wrong tag, a truncated message, trailing bytes, or a count
// or length that runs past the end. A malformed token (activation_token.h)
// is dropped, the launch kept.
std::optional<platform::Launch> decode_launch(std::string_view message);

}  // namespace zorvo::freedesktop
