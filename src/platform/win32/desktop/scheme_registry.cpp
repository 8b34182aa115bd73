#include "platform/win32/desktop/scheme_registry.h"

#include <windows.h>

#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {

namespace {

Status set_value(const std::wstring& key_path, const wchar_t* name, const std::wstring& data) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS)
    return Error{"cannot write HKEY_CURRENT_USER\\" + narrow(key_path) + ": " +
                 system_error_text(static_cast<std::uint32_t>(status))};
  return Status::success();
}

}  // namespace

Status register_url_scheme(std::string_view scheme, std::string_view identifier, const std::wstring& program) {
  const std::wstring key = L"Software\\Classes\\" + widen(scheme);
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
  } values[] = {
      {key, nullptr, L"URL:" + widen(identifier) + L" protocol"},
      {key, L"URL Protocol", L""},
      {key + L"\\DefaultIcon", nullptr, program + L",0"},
      {key + L"\\shell\\open\\command", nullptr, L"\"" + program + L"\" \"%1\""},
  };
  for (const auto& value : values)
    if (Status written = set_value(value.key, value.name, value.data); !written) return written;
  return Status::success();
}

}  // namespace zorvo::win32
