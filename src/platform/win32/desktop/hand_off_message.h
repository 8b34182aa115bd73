// The WM_COPYDATA text a later start of the program sends to the running
// instance on Windows, in the form every version of the program speaks:
// UTF-8 followed by one NUL byte, holding the working directory and then,
// for each argument (the program path as started first), a "|" and the
// argument.
//
// A Windows path cannot hold "|", but a link can, and the receiver splits at
// every "|": the sender writes a "|" inside a field as "%7C", which a web
// page reads in a query as "|" again. The receiver never decodes it, so a
// message from an older sender reads as it always did.
//
// Plain C++ without Windows headers, so it is tested on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace zorvo::win32 {

// COPYDATASTRUCT::dwData of a hand-off.
inline constexpr std::uintptr_t hand_off_tag = 1542;
// A command line holds at most 32,767 UTF-16 units, and so does a working
// directory: both together never reach this many UTF-8 bytes. The running
// instance ignores anything longer, so a stray sender cannot make it build a
// huge argument list.
inline constexpr std::size_t hand_off_limit = 256 * 1024;

// The bytes to send, the terminating NUL included (cbData is their size).
std::string encode_hand_off(const platform::Launch& launch);

// Reads the text up to the first NUL (all of it when there is none), with
// invalid UTF-8 replaced by U+FFFD, and splits it at every "|": the working
// directory, then the arguments. Nothing for more than hand_off_limit bytes.
std::optional<platform::Launch> decode_hand_off(std::string_view data);

}  // namespace zorvo::win32
