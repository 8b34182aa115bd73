#include "context/installer_kind.h"

#include <array>
#include <utility>

namespace zorvo::context {
namespace {

// The letters come from the build (ZORVO_INSTALLER_KIND). The marker is one
// plain character array so that it appears contiguously in the file.
constexpr char marker_text[] = "__ZORVO_INSTALLER_KIND__" ZORVO_INSTALLER_KIND;
static_assert(std::string_view(marker_text).starts_with(installer_marker_prefix));
static_assert(sizeof marker_text - 1 == installer_marker_length,
              "ZORVO_INSTALLER_KIND must be three letters");

constexpr std::array<std::pair<std::string_view, InstallerKind>, 5> kinds{{
    {"DEB", InstallerKind::deb},
    {"RPM", InstallerKind::rpm},
    {"APP", InstallerKind::app},
    {"MSI", InstallerKind::msi},
    {"NSS", InstallerKind::nsis},
}};

}  // namespace

const std::string_view installer_marker{marker_text, sizeof marker_text - 1};

InstallerKind installer_kind(std::string_view marker) {
  if (marker.size() != installer_marker_length) return InstallerKind::unrecognised;
  const std::string_view letters = marker.substr(installer_marker_prefix.size());
  for (const auto& [name, kind] : kinds) {
    if (letters == name) return kind;
  }
  return InstallerKind::unrecognised;
}

}  // namespace zorvo::context
