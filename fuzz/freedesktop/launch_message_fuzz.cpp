// Any bytes: decoding never crashes, and whatever decodes encodes back to
// exactly the same bytes (the framing has one form for each launch), but for
// one case: a message whose activation token is refused keeps its launch, and
// that launch encodes as the message without the token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/freedesktop/activation_token.h"
#include "platform/freedesktop/launch_message.h"

namespace {

std::uint32_t u32_at(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvo::freedesktop;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto launch = decode_launch(message);
  if (!launch) return 0;
  const std::string encoded = encode_launch(*launch);
  if (encoded == message) return 0;
  // Only a refused token may be missing: the message carried one, the launch
  // has none, and the rest of the message is the encoding after its tag.
  if (u32_at(message) != launch_message_with_token_tag || !launch->activation_token.empty()) std::abort();
  if (u32_at(encoded) != launch_message_tag) std::abort();
  const std::string_view body = std::string_view(encoded).substr(4);
  if (message.substr(4, body.size()) != body) std::abort();
  const std::string_view token_part = message.substr(4 + body.size());
  if (token_part.size() < 4 || u32_at(token_part) != token_part.size() - 4) std::abort();
  if (is_activation_token(token_part.substr(4))) std::abort();
  return 0;
}
