// The catalogue that capability_catalogue.h declares, for the rest of the
// program. Identifiers are kept sorted so that a reader can binary-search
// them, and the asserts hold the expansion to it.
#include "context/capability_catalogue.h"

#include <algorithm>

namespace zorvo::context {
namespace {

constexpr bool strictly_sorted(const auto& range, auto projection) {
  return std::ranges::adjacent_find(range, std::ranges::greater_equal{}, projection) == std::ranges::end(range);
}
static_assert(strictly_sorted(builtin::manifests, &Manifest::key));
static_assert(std::ranges::all_of(builtin::manifests, [](const Manifest& manifest) {
  return strictly_sorted(manifest.permissions, &Permission::identifier);
}));

}  // namespace

constinit const std::span<const Manifest> catalogue = builtin::manifests;

}  // namespace zorvo::context
