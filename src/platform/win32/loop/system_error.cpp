/*
 * Turns Windows error numbers into readable text. message_of asks FormatMessageW for the system's
 * message and trims it, system_error_text and hresult_text append the number, and last_error puts
 * the caller's description in front.
 */
#include "platform/win32/loop/system_error.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {
namespace {

std::string message_of(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  // The system allocated the buffer because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it is released
  // with LocalFree.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // System messages end in a line break, which is trimmed off; a code with no message reads as
  // "unknown error".
  return text.empty() ? "unknown error" : text;
}

}  // namespace

std::string system_error_text(std::uint32_t code) {
  return message_of(code) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(std::int32_t result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return system_error_text(HRESULT_CODE(result));
  // There is room for "0x", eight hex digits and the terminator, which makes 11 characters.
  char value[11];
  std::snprintf(value, sizeof value, "0x%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  return message_of(static_cast<std::uint32_t>(result)) + " (HRESULT " + value + ")";
}

Error last_error(std::string_view what) {
  const DWORD code = GetLastError();
  // Some calls fail without setting an error: never report that as success.
  if (code == ERROR_SUCCESS) return Error{std::string(what) + ": the system gave no reason (os error 0)"};
  return Error{std::string(what) + ": " + system_error_text(code)};
}

}  // namespace zorvo::win32
