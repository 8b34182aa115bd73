#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace zorvo::platform {
namespace {

struct Start {
  const std::function<void()>& body;
  std::string name;
  std::size_t stack_size;
  std::optional<std::string> failure;
};

std::size_t own_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

void* run_body(void* data) {
  auto& start = *static_cast<Start*>(data);
  // Named from inside, so the body never runs unnamed.
  pthread_setname_np(pthread_self(), start.name.c_str());
  // Read back rather than trusted: a size the attribute failed to carry
  // would leave the body on the process's default stack, which is often
  // but not always as large. The system keeps whole pages.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (const std::size_t got = own_stack_size(); got < start.stack_size / page * page) {
    start.failure = "the thread got a stack of " + std::to_string(got) + " bytes";
    return nullptr;
  }
  start.body();
  return nullptr;
}

}  // namespace

Status run_on_thread(std::string_view name, std::size_t stack_size, const std::function<void()>& body) {
  // Linux keeps 15 bytes of a name and refuses a longer one.
  Start start{body, std::string(name.substr(0, 15)), stack_size, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attr, run_body, &start);
  pthread_attr_destroy(&attr);
  if (error != 0) return Error{std::strerror(error)};
  pthread_join(thread, nullptr);
  if (start.failure) return Error{*start.failure};
  return Status::success();
}

}  // namespace zorvo::platform
