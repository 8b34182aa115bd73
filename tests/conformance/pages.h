// The pages the suite loads, served from the backend's asset origin. Each
// reports what it saw through the bridge; the tests read the calls.
#pragma once

#include "context/app_context.h"

namespace zorvo::conformance {

extern const context::AssetTable pages;

}  // namespace zorvo::conformance
