# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threading flavour, which C++11 threads need). Everything is linked
# statically, so an executable needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wide-character Windows APIs everywhere; Windows 10 is the oldest system
# the program runs on.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# A WIN32 executable (the program) is a GUI-subsystem program entered at
# wWinMain (-municode); console executables (tests, tools) keep main().
set(CMAKE_USER_MAKE_RULES_OVERRIDE_C ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-rules.cmake)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-rules.cmake)
# libgcc, libstdc++ and winpthread go into the executable. The main thread
# gets a 32 MiB stack because Wine copies a WM_COPYDATA payload onto the
# receiving thread's stack, and a message of a few MiB must not kill it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,33554432")
