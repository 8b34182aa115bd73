/*
 * Turns a verbatim ("\\?\") path into its ordinary form when that form names the same file. A
 * drive path keeps everything after the prefix, and "\\?\UNC\srv\share\x" becomes "\\srv\share\x".
 * The original path comes back unchanged when any component would be read differently without the
 * prefix (empty, ".", "..", a trailing dot or space, a reserved character, a device name) or when
 * the result reaches max_path.
 */
#include "platform/win32/desktop/verbatim_path.h"

#include <algorithm>
#include <array>

namespace zorvo::win32 {
namespace {

// Upper-cases ASCII letters only, which is all the comparisons with reserved names need.
wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return upper(x) == upper(y);
         });
}

// Windows reserves these names in every folder, with any extension.
bool is_device_name(std::wstring_view component) {
  // The stem stops at the first dot, with trailing spaces trimmed: "nul.txt" gives "nul", and
  // "COM1 .log" gives "COM1".
  std::wstring_view stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  constexpr std::array<std::wstring_view, 6> names = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::any_of(names.begin(), names.end(), [&](std::wstring_view n) { return equals_ignoring_case(stem, n); }))
    return true;
  if (stem.size() != 4) return false;
  const std::wstring_view prefix = stem.substr(0, 3);
  const wchar_t digit = stem[3];
  // Superscript one to three count as digits too, so "COM²" is reserved just as "COM2" is.
  const bool numbered = (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
                        digit == L'\u00B3';
  return numbered && (equals_ignoring_case(prefix, L"COM") || equals_ignoring_case(prefix, L"LPT"));
}

bool is_plain_component(std::wstring_view component) {
  if (component.empty() || component == L"." || component == L"..") return false;
  // Ordinary paths drop a trailing dot or space, so "a." would name "a".
  if (component.back() == L'.' || component.back() == L' ') return false;
  for (wchar_t c : component)
    if (c < 0x20 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos) return false;
  return !is_device_name(component);
}

// Every component from offset `start` on is plain.
bool components_plain(std::wstring_view path, std::size_t start) {
  // "<=" also visits the component after the last backslash, even an empty one: "C:\a\" yields
  // "a", then "", and fails.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    if (!is_plain_component(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::wstring without_verbatim_prefix(std::wstring_view path) {
  constexpr std::wstring_view verbatim = L"\\\\?\\";
  if (!path.starts_with(verbatim)) return std::wstring(path);
  const std::wstring_view rest = path.substr(verbatim.size());

  std::wstring shorter;
  std::size_t first_component = 0;
  // The size must exceed 3 so that at least one component follows "C:\".
  if (rest.size() > 3 && is_drive_letter(rest[0]) && rest[1] == L':' && rest[2] == L'\\') {
    shorter = std::wstring(rest);
    first_component = 3;
  } else if (rest.size() > 4 && equals_ignoring_case(rest.substr(0, 4), L"UNC\\")) {
    shorter = L"\\\\" + std::wstring(rest.substr(4));
    first_component = 2;
    // Server and share must both be there and be plain names.
    const std::size_t server_end = shorter.find(L'\\', 2);
    // A backslash must follow the share too: "\\srv\share" alone keeps its prefix.
    if (server_end == std::wstring::npos || shorter.find(L'\\', server_end + 1) == std::wstring::npos)
      return std::wstring(path);
  } else {
    return std::wstring(path);
  }
  if (shorter.size() >= max_path || !components_plain(shorter, first_component)) return std::wstring(path);
  return shorter;
}

}  // namespace zorvo::win32
