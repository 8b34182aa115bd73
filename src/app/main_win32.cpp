#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "lib/run.h"
#include "platform/win32/loop/win32_backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The C runtime opens both streams in text mode, which writes every line
  // feed as CR LF; the program's lines end in a line feed alone, as on
  // every other platform. A stream with nothing attached has no descriptor.
  for (std::FILE* stream : {stdout, stderr})
    if (const int descriptor = _fileno(stream); descriptor >= 0) _setmode(descriptor, _O_BINARY);
  zorvo::win32::Backend backend;
  return zorvo::run(backend);
}
