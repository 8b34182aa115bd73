#include "platform/win32/window/program_icon.h"

namespace zorvo::win32 {
namespace {

using LoadIconWithScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

// In version 6 of the common controls, which the manifest asks for; the
// import library does not name it.
LoadIconWithScaleDownFunction load_icon_with_scale_down() {
  static const auto function = [] {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    // The manifest's dependency picks version 6 for the process.
    if (controls == nullptr) controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return controls != nullptr ? reinterpret_cast<LoadIconWithScaleDownFunction>(reinterpret_cast<void*>(
                                     GetProcAddress(controls, "LoadIconWithScaleDown")))
                               : nullptr;
  }();
  return function;
}

}  // namespace

Icon load_program_icon(int size) {
  HINSTANCE program = GetModuleHandleW(nullptr);
  const wchar_t* name = MAKEINTRESOURCEW(program_icon_id);
  if (FindResourceW(program, name, RT_GROUP_ICON) == nullptr) return Icon();
  HICON icon = nullptr;
  if (auto scale_down = load_icon_with_scale_down(); scale_down != nullptr) {
    if (FAILED(scale_down(program, name, size, size, &icon))) icon = nullptr;
  } else {
    // Common controls before version 6: the nearest image, scaled.
    icon = static_cast<HICON>(LoadImageW(program, name, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  }
  return Icon(icon);
}

int small_icon_size(UINT dpi) { return GetSystemMetricsForDpi(SM_CXSMICON, dpi); }
int big_icon_size(UINT dpi) { return GetSystemMetricsForDpi(SM_CXICON, dpi); }

}  // namespace zorvo::win32
