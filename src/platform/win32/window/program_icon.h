// The program's own icon, the executable's icon resource, at the size a
// use asks for in pixels: the system takes the image of that size or
// scales a larger one down, never a smaller one up.
#pragma once

#include <windows.h>

#include "platform/win32/window/icon.h"

namespace zorvo::win32 {

// The resource id of the executable's icon group.
inline constexpr WORD program_icon_id = 32512;

// Empty where the executable carries no icon resource.
Icon load_program_icon(int size);

// The sizes Windows draws a window's icons at for `dpi`: the title bar
// and Alt+Tab's small one, and the taskbar's big one. The notification
// area draws the small size too.
int small_icon_size(UINT dpi);
int big_icon_size(UINT dpi);

}  // namespace zorvo::win32
