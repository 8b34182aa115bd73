// The yardstick of the second-launch benchmark: a program that does nothing
// but create the single-instance mutex and end.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"ai.zorvo.desktop-sim");
  if (mutex != nullptr) CloseHandle(mutex);
  return 0;
}
