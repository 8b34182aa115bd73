// Runs an application on the in-memory backend and hands the test its
// handle while the event loop runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "memory_backend.h"
#include "shell/app.h"

namespace zorvo::testing {

// Builds with `builder` and the real context, runs `body` inside the loop,
// and returns the platform requests `body` caused.
inline std::vector<std::string> while_running(MemoryBackend& backend, shell::Builder builder,
                                              const std::function<void(shell::AppHandle)>& body) {
  auto context = context::make_app_context();
  auto app = builder.build(backend, std::move(context.value()));
  std::size_t before = 0;
  backend.while_running = [&] {
    before = backend.log.size();
    body(app->handle());
  };
  (void)app->run();
  return {backend.log.begin() + static_cast<std::ptrdiff_t>(before), backend.log.end()};
}

}  // namespace zorvo::testing
