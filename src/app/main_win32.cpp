#include <windows.h>

#include "lib/run.h"
#include "platform/win32/loop/win32_backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  zorvo::win32::Backend backend;
  return zorvo::run(backend);
}
