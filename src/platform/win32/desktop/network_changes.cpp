#include "platform/win32/desktop/network_changes.h"

#include <iphlpapi.h>

namespace zorvo::win32 {

NetworkChanges::NetworkChanges(std::function<void(std::function<void()>)> post, std::function<void()> changed)
    : post_(std::move(post)), changed_(std::move(changed)) {
  overlapped_.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (overlapped_.hEvent == nullptr) return;
  arm();
  // The event is signalled from the system; a pool thread waits for it.
  if (!RegisterWaitForSingleObject(&wait_, overlapped_.hEvent, on_signalled, this, INFINITE, WT_EXECUTEDEFAULT))
    wait_ = nullptr;
}

NetworkChanges::~NetworkChanges() {
  if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  if (handle_ != nullptr) CancelIPChangeNotify(&overlapped_);
  if (overlapped_.hEvent != nullptr) CloseHandle(overlapped_.hEvent);
}

// One change signals once: asked again for the next. A system that cannot
// tell (Wine, say) leaves the shell with its own schedule.
void NetworkChanges::arm() {
  const DWORD asked = NotifyAddrChange(&handle_, &overlapped_);
  if (asked != ERROR_IO_PENDING && asked != NO_ERROR) handle_ = nullptr;
}

void CALLBACK NetworkChanges::on_signalled(void* data, BOOLEAN) {
  auto* self = static_cast<NetworkChanges*>(data);
  self->arm();
  self->post_(self->changed_);
}

}  // namespace zorvo::win32
