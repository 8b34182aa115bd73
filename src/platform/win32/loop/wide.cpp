/*
 * Converts text between UTF-8 and UTF-16 by calling each Windows conversion function twice: first
 * to learn the output length, then to fill a buffer of exactly that size.
 */
#include "platform/win32/loop/wide.h"

#include <windows.h>

namespace zorvo::win32 {
namespace {

std::optional<std::string> to_utf8(std::wstring_view utf16, DWORD flags) {
  // Empty input returns early, because these functions treat a zero length as an error.
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size());
  const int length = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  // With WC_ERR_INVALID_CHARS, an unpaired surrogate makes the size query fail and the result is
  // nullopt; with no flags it is replaced instead.
  if (length <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  // A failed conversion gives an empty string, the same result as empty input.
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string narrow(std::wstring_view utf16) { return to_utf8(utf16, 0).value_or(std::string()); }

std::optional<std::string> narrow_exactly(std::wstring_view utf16) {
  return to_utf8(utf16, WC_ERR_INVALID_CHARS);
}

}  // namespace zorvo::win32
