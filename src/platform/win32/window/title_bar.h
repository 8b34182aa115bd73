// The title bar in the system's app theme (light or dark), set when the
// window is made and again when the user switches the theme.
#pragma once

#include <windows.h>

namespace zorvo::win32 {

void follow_app_theme(HWND window);
// True for the WM_SETTINGCHANGE that announces a theme switch.
bool is_theme_change(UINT message, LPARAM lparam);

}  // namespace zorvo::win32
