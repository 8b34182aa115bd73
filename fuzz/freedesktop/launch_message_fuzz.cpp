// Any bytes: decoding never crashes, and whatever decodes encodes back to
// exactly the same bytes (the framing has one form for each launch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/freedesktop/launch_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  auto launch = zorvo::freedesktop::decode_launch(message);
  if (launch && zorvo::freedesktop::encode_launch(*launch) != message) std::abort();
  return 0;
}
