#include "shell/download_names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zorvo::shell {
namespace {

constexpr std::string_view fallback_name = "download";
// Longest extension kept whole when a name is cut.
constexpr std::size_t extension_limit = 16;

bool forbidden(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  return std::string_view(R"(<>:"/\|?*)").find(char(c)) != std::string_view::npos;
}

// The start of the extension (its dot), or the end when there is none.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Windows keeps these for devices, whatever the case and extension.
bool device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  // COM1-9 and LPT1-9, also with the superscript digits Windows counts.
  for (std::string_view prefix : {"COM", "LPT"}) {
    if (!stem.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(stem).substr(3);
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
    if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return true;
  }
  return false;
}

// The first `limit` bytes of `text`, not cutting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Controls that reorder what follows them on screen, so that "\u202Egnp.exe"
// reads as if it ended in ".png": U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069, as UTF-8.
std::size_t bidi_control_length(std::string_view text) {
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
  if (at(0) != 0xE2) return 0;
  if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE))) return 3;
  if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;
  return 0;
}

void trim(std::string& name) {
  const auto leading = name.find_first_not_of(". ");
  name.erase(0, leading == std::string::npos ? name.size() : leading);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// Trimmed, and cut to `limit` bytes keeping a short extension.
void fit(std::string& name, std::size_t limit) {
  trim(name);
  if (name.size() <= limit) return;
  const std::size_t dot = extension_start(name);
  const std::string extension = name.size() - dot <= extension_limit ? name.substr(dot) : std::string();
  name = std::string(cut(name, limit - extension.size())) + extension;
  trim(name);
}

}  // namespace

bool may_download(const platform::DownloadRequest& request, const url::Url& home) {
  const auto requester = url::Url::parse(request.requester);
  return requester && url::same_origin(*requester, home);
}

std::string safe_file_name(std::string_view suggested) {
  // Only the last part of a path: the name, never where it goes.
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    name += forbidden(static_cast<unsigned char>(c)) ? '_' : c;
    // Checked at the end of what is kept, so that the bytes on either side
    // of a removed control cannot make up another.
    for (const std::size_t length : {std::size_t(2), std::size_t(3)})
      if (name.size() >= length && bidi_control_length(std::string_view(name).substr(name.size() - length)) == length) {
        name.resize(name.size() - length);
        break;
      }
  }
  fit(name, file_name_limit);
  if (name.empty()) return std::string(fallback_name);
  if (device_name(name)) {
    fit(name, file_name_limit - 1);
    name.insert(0, "_");
  }
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  return std::string(name.substr(0, dot)) + " (" + std::to_string(number) + ")" + std::string(name.substr(dot));
}

}  // namespace zorvo::shell
