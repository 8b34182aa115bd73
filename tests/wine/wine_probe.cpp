// A console program for checking the Wine harness itself: prints its
// arguments (as UTF-8) and working directory on standard output, one line
// on standard error, and exits with the status given as its first argument.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) std::printf("arg %s\n", utf8(argv[i]).c_str());
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::printf("cwd %s\n", utf8(cwd).c_str());
  std::fprintf(stderr, "to standard error\n");
  return argc > 1 ? std::atoi(utf8(argv[1]).c_str()) : 0;
}
