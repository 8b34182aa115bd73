// Plain COM for the WebView2 adapter: a counted reference, and handler
// objects that forward Invoke to a function. mingw-w64 has no WRL, and the
// adapter needs nothing more than these.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/loop/wide.h"

namespace zorvo::win32::webview2 {

// Holds one reference to a COM object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes over a reference the caller owns (an out-parameter's).
  static Ref adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own to a borrowed pointer.
  static Ref borrow(T* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr) object_->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an out-parameter; what was held is released first.
  T** put() {
    *this = nullptr;
    return &object_;
  }

  // The object's other interface, or nothing where the installed runtime
  // predates it (E_NOINTERFACE).
  template <class U>
  Ref<U> query(const IID& iid) const {
    Ref<U> other;
    if (object_ != nullptr) object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* object_ = nullptr;
};

// The reference count and IUnknown of an object implementing `Interface`,
// known by `iid`, or by each IID of the interfaces it extends as well; and
// `Others` besides, each known by the IID given for it, in their order.
template <class Interface, class... Others>
class Unknown : public Interface, public Others... {
 public:
  explicit Unknown(const IID& iid) : iids_{&iid} {}
  explicit Unknown(std::initializer_list<const IID*> iids) : iids_(iids) {}
  template <class... Iids>
    requires(sizeof...(Iids) == sizeof...(Others) && sizeof...(Others) > 0)
  Unknown(const IID& iid, const Iids&... others) : iids_{&iid}, others_{&others...} {}
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;
  virtual ~Unknown() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* own : iids_) known = known || IsEqualIID(iid, *own);
    *out = known ? static_cast<Interface*>(this) : other(iid, std::index_sequence_for<Others...>());
    if (*out == nullptr) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  template <std::size_t... I>
  void* other(REFIID iid, std::index_sequence<I...>) {
    void* found = nullptr;
    ((found = found != nullptr || !IsEqualIID(iid, *others_[I]) ? found : static_cast<Others*>(this)), ...);
    return found;
  }

  std::vector<const IID*> iids_;
  std::array<const IID*, sizeof...(Others)> others_{};
  std::atomic<ULONG> count_{1};
};

template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class Handler;

// A completion or event handler whose Invoke calls `function`.
template <class Interface, class Class, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final : public Unknown<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  Handler(const IID& iid, Function function) : Unknown<Interface>(iid), function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  Function function_;
};

template <class Interface>
Ref<Interface> handler(const IID& iid, typename Handler<Interface>::Function function) {
  return Ref<Interface>::adopt(new Handler<Interface>(iid, std::move(function)));
}

// An out-string of WebView2 (freed with CoTaskMemFree) as UTF-8; empty
// when the call failed.
template <class Getter>
std::string take_string(Getter&& get) {
  LPWSTR text = nullptr;
  std::string result;
  if (SUCCEEDED(get(&text)) && text != nullptr) result = narrow(text);
  CoTaskMemFree(text);
  return result;
}

// A copy the caller frees with CoTaskMemFree, as WebView2 getters hand out.
inline HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

}  // namespace zorvo::win32::webview2
