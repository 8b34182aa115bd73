// Which kind of installer the executable was packaged for, read from a
// marker in its constant data whose last three letters the packaging step
// sets.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorvo::context {

enum class InstallerKind { deb, rpm, app, msi, nsis, unrecognised };

inline constexpr std::string_view installer_marker_prefix = "__ZORVO_INSTALLER_KIND__";
inline constexpr std::size_t installer_marker_length = installer_marker_prefix.size() + 3;

// This executable's marker: the prefix and the three letters of the build.
extern const std::string_view installer_marker;

// The kind named by a marker's last three letters; unrecognised when the
// marker is not 27 characters long or names no known kind.
InstallerKind installer_kind(std::string_view marker);

}  // namespace zorvo::context
