// Threads that the program starts itself, with the stack size and name it
// asks for; each system has its own way to set both.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace zorvo::platform {

// Runs `body` on a new thread with a stack of `stack_size` bytes, named
// `name` as far as the system keeps names (Linux keeps 15 bytes), and
// returns once it has ended. `body` must not throw. Fails, without running
// `body`, when the thread cannot be created or has less stack than asked
// for; a name that cannot be set is not a failure.
Status run_on_thread(std::string_view name, std::size_t stack_size, const std::function<void()>& body);

}  // namespace zorvo::platform
