// The program's entry into the shell: assembles the application and runs it.
#pragma once

#include "platform/backend.h"

namespace zorvo {

// Runs Zorvo on the given platform; returns the process's exit status.
int run(platform::Backend& backend);

}  // namespace zorvo
