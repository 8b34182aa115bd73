#include "platform/win32/window/title_bar.h"

#include <dwmapi.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/win32/window/dark_mode.h"

namespace zorvo::win32 {
namespace {

// Not in every SDK's dwmapi.h yet.
constexpr DWORD use_immersive_dark_mode = 20;

// The real build number: GetVersionEx answers what the manifest declares
// support for, and it declares none.
std::uint32_t windows_build() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get_version = ntdll != nullptr ? reinterpret_cast<RtlGetVersion>(
                                            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                      : nullptr;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (get_version == nullptr || get_version(&version) != 0) return 0;
  return version.dwBuildNumber;
}

std::optional<std::uint32_t> apps_use_light_theme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

void follow_app_theme(HWND window) {
  static const std::uint32_t build = windows_build();
  const std::optional<bool> dark = title_bar_dark_mode(build, apps_use_light_theme());
  if (!dark) return;
  const BOOL value = *dark ? TRUE : FALSE;
  // The title bar merely stays as it is where this fails.
  DwmSetWindowAttribute(window, use_immersive_dark_mode, &value, sizeof value);
}

bool is_theme_change(UINT message, LPARAM lparam) {
  if (message != WM_SETTINGCHANGE || lparam == 0) return false;
  return std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet";
}

}  // namespace zorvo::win32
