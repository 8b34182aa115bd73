/*
 * Checks that installer_kind reads the three letters after the marker prefix, case-sensitively,
 * and that the built marker names a kind the build configured.
 */
#include "context/installer_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvo::context {
namespace {

TEST(InstallerKind, ReadsTheLastThreeLetters) {
  const std::string prefix(installer_marker_prefix);
  // The whole length counts: 24 filler characters plus MSI is read. Two or four letters, or one
  // extra leading character, give unrecognised. NSS stands for nsis.
  const struct {
    std::string marker;
    InstallerKind kind;
  } cases[] = {
      {prefix + "DEB", InstallerKind::deb},
      {prefix + "RPM", InstallerKind::rpm},
      {prefix + "APP", InstallerKind::app},
      {prefix + "MSI", InstallerKind::msi},
      {prefix + "NSS", InstallerKind::nsis},
      // Only the letters count, not what precedes them.
      {std::string(24, 'x') + "MSI", InstallerKind::msi},
      {prefix + "nss", InstallerKind::unrecognised},
      {prefix + "EXE", InstallerKind::unrecognised},
      {prefix + "NS ", InstallerKind::unrecognised},
      {prefix + "NS", InstallerKind::unrecognised},
      {prefix + "NSSS", InstallerKind::unrecognised},
      {"_" + prefix + "NSS", InstallerKind::unrecognised},
      {"DEB", InstallerKind::unrecognised},
      {"", InstallerKind::unrecognised},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer_kind(c.marker), c.kind) << '"' << c.marker << '"';
  }
}

TEST(InstallerKind, BuiltMarkerCarriesTheConfiguredKind) {
  // The marker's size is fixed at 27, and its text must be the prefix followed by the configured
  // kind.
  EXPECT_EQ(installer_marker.size(), 27u);
  EXPECT_EQ(installer_marker, std::string(installer_marker_prefix) + ZORVO_EXPECTED_INSTALLER_KIND);
  EXPECT_NE(installer_kind(installer_marker), InstallerKind::unrecognised);
}

}  // namespace
}  // namespace zorvo::context
