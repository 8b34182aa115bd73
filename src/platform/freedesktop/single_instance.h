// One running instance of the program for each user.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "platform/backend.h"

namespace zorvo::freedesktop {

// Either hands `launch` to the user's running instance of the program named
// `identifier` (returning once that instance has run its callback), or makes
// this process the instance: it then keeps a lock and a socket in a private
// per-user directory for the rest of its life, and every later launch reaches
// `on_second_launch` on the main thread once the default main context runs.
//
// Called before GTK or the web engine start, so a second launch costs little
// more than starting a process: this uses only GIO and POSIX.
Result<platform::HandOff> claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                      std::function<void(platform::Launch)> on_second_launch);

}  // namespace zorvo::freedesktop
