// A fake WebView2 runtime behind a WebView2Loader.dll of its own, so that
// the program's WebView2 adapter runs under Wine, which has no runtime. It
// does nothing a browser does: it records what the adapter asks of it, one
// JSON object a line in the file named by ZORVO_FAKE_WEBVIEW2_LOG, and
// raises the events a test asks for through its command window (see
// runtime.cpp). Everything runs on the thread that created the environment,
// as with the real runtime.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/web_view/webview2/com.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::fake_webview2 {

using nlohmann::json;
using win32::narrow;
using win32::widen;
using win32::webview2::copy_out;
using win32::webview2::Ref;

// Appends one entry to the log; a method the fake leaves out logs itself
// as "unimplemented", so a test learns that it saw only part of the story.
void log(const json& entry);
HRESULT not_used(const char* method);

// Runs `work` from the message loop later, as the runtime completes its
// asynchronous calls; while a test holds completions back, they wait.
void post(std::function<void()> work);

// The text of a borrowed string argument, null as empty.
inline std::string text(LPCWSTR value) { return value != nullptr ? narrow(value) : std::string(); }

// An out-parameter of a getter.
template <class T>
HRESULT put_value(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}
inline HRESULT put_bool(BOOL* out, bool value) { return put_value<BOOL>(out, value ? TRUE : FALSE); }

template <class T, class U>
HRESULT put_ref(T** out, const Ref<U>& object) {
  if (out == nullptr) return E_POINTER;
  *out = object.get();
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}

// IUnknown for an object implementing the interface chain ending in `Top`
// (ICoreWebView2_4 : _3 : _2 : ICoreWebView2, say): one vtable answers
// every IID of the chain given.
template <class Top>
class Object : public win32::webview2::Unknown<Top> {
 public:
  explicit Object(std::initializer_list<const IID*> iids) : win32::webview2::Unknown<Top>(iids) {}
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// The handlers registered for one event, in their order; the runtime keeps
// each until it is removed or the view is closed.
template <class Handler>
class Event {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_token()++;
    handlers_.emplace_back(token->value, Ref<Handler>::borrow(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Whether any handler heard it. A handler may remove handlers meanwhile;
  // those already called for go on being called this once.
  template <class... Args>
  bool raise(Args... args) {
    const auto called = handlers_;
    for (const auto& [token, handler] : called) handler->Invoke(args...);
    return !called.empty();
  }
  void clear() { handlers_.clear(); }

 private:
  static INT64& next_token() {
    static INT64 next = 1;
    return next;
  }
  std::vector<std::pair<INT64, Ref<Handler>>> handlers_;
};

}  // namespace zorvo::fake_webview2

// A method of the interface that the adapter has no use for.
#define FAKE_NOT_USED(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return not_used(#name); }
// An event of the interface that the adapter does not listen to.
#define FAKE_EVENT_NOT_USED(name, Handler)                          \
  FAKE_NOT_USED(add_##name, Handler*, EventRegistrationToken*) \
  FAKE_NOT_USED(remove_##name, EventRegistrationToken)
// An event the fake raises when a test asks.
#define FAKE_EVENT(name, Handler, member)                                                   \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    return member.add(handler, token);                                                      \
  }                                                                                         \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override { return member.remove(token); }
