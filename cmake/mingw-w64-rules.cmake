# Loaded after CMake's own rules for MinGW (see mingw-w64-x86_64.cmake):
# executables marked WIN32 link as GUI programs with a wide entry point.
foreach(lang C CXX)
  set(CMAKE_${lang}_CREATE_WIN32_EXE "-mwindows -municode")
endforeach()
