// The in-memory backend of the shell's tests. It has no pages and no
// desktop, and runs everything on the thread that calls it; what it keeps
// of a window's presence must behave as the real backends do.
#include "driver.h"
#include "memory_backend.h"

namespace zorvo::conformance {
namespace {

class MemoryDriver final : public Driver {
 public:
  std::unique_ptr<platform::Backend> make_backend() override {
    auto backend = std::make_unique<testing::MemoryBackend>();
    backend_ = backend.get();
    return backend;
  }

  std::optional<std::string> lacks(Ability ability) const override {
    switch (ability) {
      case Ability::pages:
        return "the in-memory backend runs no pages";
      case Ability::other_threads:
        return "the in-memory backend is single-threaded";
      case Ability::close_requests:
        return "no desktop sends the in-memory backend close requests; the shell's tests call the sink";
      case Ability::maximize:
        return "the in-memory window has no maximized state";
      case Ability::minimize:
        return std::nullopt;
    }
    return "unknown ability";
  }

  // Nothing happens by itself here: once the posted tasks are done, what
  // has not come true never will.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds) override {
    while (!done())
      if (!backend_->run_posted()) return done();
    return true;
  }

  bool minimize(platform::Window& window) override {
    memory(window).minimized = true;
    return true;
  }
  bool maximize(platform::Window&) override { return false; }
  void request_close(platform::Window&) override {}
  WindowState state(platform::Window& window) override {
    return {memory(window).visible, memory(window).minimized, false};
  }

 private:
  static testing::MemoryWindow& memory(platform::Window& window) {
    return static_cast<testing::MemoryWindow&>(window);
  }

  testing::MemoryBackend* backend_ = nullptr;
};

const Registration registered{"memory", [] { return std::make_unique<MemoryDriver>(); }};

}  // namespace
}  // namespace zorvo::conformance
