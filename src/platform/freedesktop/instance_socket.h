// One running instance of the program for each user and runtime directory.
//
// The instance is a listening Unix socket in the abstract namespace, named
// from the identifier, the user and the runtime directory. The kernel holds
// such a name exactly as long as the process that bound it lives, and nothing
// on the file system can delete it, so the name is at once the lock and the
// endpoint: a later start that cannot bind it knows the holder lives. Every
// connection is checked by its peer's credentials, on both ends, because any
// user may reach an abstract name.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/backend.h"

namespace zorvo::freedesktop {

// The hand-offs one running instance receives at a time. A peer arriving
// while all are taken takes the place of the oldest, so connections held
// open by another program never keep a later start waiting.
inline constexpr std::size_t max_concurrent_hand_offs = 64;

// The running instance's side. While it lives, every later launch reaches the
// callback on the main thread, once the default main context runs;
// destroying it drops hand-offs in progress and frees the name, and a start
// waiting for it then runs on its own.
class InstanceEndpoint {
 public:
  struct State;
  explicit InstanceEndpoint(std::unique_ptr<State> state);
  InstanceEndpoint(const InstanceEndpoint&) = delete;
  InstanceEndpoint& operator=(const InstanceEndpoint&) = delete;
  ~InstanceEndpoint();

  // For an instance that is ending: drops hand-offs in progress and the
  // callback, and keeps the name, so later starts wait until this object
  // (and with it, the process) is gone instead of running beside it.
  void stop();

 private:
  std::unique_ptr<State> state_;
};

struct Claim {
  platform::HandOff hand_off = platform::HandOff::first_instance;
  std::unique_ptr<InstanceEndpoint> endpoint;  // the first instance's; empty when handed over
};

// Either hands `launch` to the user's running instance of the program named
// `identifier` (returning once that instance has run its callback), or makes
// this process the instance. A launch too long for the hand-off is handed
// over as platform::program_only(launch). A holder that lives is never duplicated: while
// it does not take the launch yet (it is still starting), this waits, and
// fails when it never does.
//
// Called before GTK or the web engine start, so a second launch costs little
// more than starting a process: this uses only GLib and POSIX.
Result<Claim> claim_single_instance(std::string_view identifier, const platform::Launch& launch,
                                    std::function<void(platform::Launch)> on_second_launch);

// The abstract socket name (without its leading NUL) for `identifier`, in
// the current user's runtime directory.
Result<std::string> instance_endpoint_name(std::string_view identifier);

}  // namespace zorvo::freedesktop
