// A minimal Windows program that carries the product's resource section, so
// that the section's layout can be checked in a linked executable.
#include <windows.h>

#include "context/installer_kind.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using zorvo::context::InstallerKind;
  return zorvo::context::installer_kind(zorvo::context::installer_marker) == InstallerKind::nsis ? 0 : 1;
}
