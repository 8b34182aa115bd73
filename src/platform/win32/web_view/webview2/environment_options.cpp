/*
 * Builds the COM options object that a WebView2 environment is created with. Options answers each
 * getter with a fixed default: empty browser arguments and language, no single sign-on, and the
 * given runtime version. It refuses every setter with E_NOTIMPL. It lists exactly one ShellScheme
 * registration for the shell's scheme. make_environment_options hands out a new Options through a
 * Ref that adopts the reference count of one that the object starts with.
 */
#include "platform/win32/web_view/webview2/environment_options.h"

#include <string>

#include "platform/win32/loop/wide.h"

namespace zorvo::win32::webview2 {
namespace {

// The shell's scheme: secure (its documents get secure-context APIs), with
// a host (so "zorvo-shell://localhost" is a tuple origin), and no origin
// allowed to fetch from it but its own: remote documents cannot read the
// shell's pages.
class ShellScheme final : public Unknown<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit ShellScheme(std::wstring scheme) : Unknown(IID_ICoreWebView2CustomSchemeRegistration), scheme_(std::move(scheme)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy_out(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return put(secure, TRUE); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // An empty list with a null array leaves the caller nothing to free, and lets no origin other
  // than the scheme's own fetch from it.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override { return put(has, TRUE); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  // Shared by both BOOL getters: it checks the out-pointer, then writes the fixed answer.
  static HRESULT put(BOOL* out, BOOL value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  std::wstring scheme_;
};

// QueryInterface answers the base options IID with the first interface and the IID of version 4
// with the second, so runtimes that ask for either one find the scheme list.
class Options final : public Unknown<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  Options(std::wstring runtime_version, std::wstring scheme)
      : Unknown(IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4),
        runtime_version_(std::move(runtime_version)),
        scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy_out(L"", value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  // The installed runtime's own version, so the compatibility check always passes.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(runtime_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  // The caller frees the array with CoTaskMemFree and releases each entry.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** schemes) override {
    if (count == nullptr || schemes == nullptr) return E_POINTER;
    *schemes = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    // On allocation failure the count is zeroed as well, so the caller never reads an array it
    // does not have.
    if (*schemes == nullptr) return *count = 0, E_OUTOFMEMORY;
    (*schemes)[0] = new ShellScheme(scheme_);
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  std::wstring runtime_version_;
  std::wstring scheme_;
};

}  // namespace

Ref<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring runtime_version, std::string_view scheme) {
  // The adopted count of one is the only reference, so the environment's Release of it frees the
  // Options.
  return Ref<ICoreWebView2EnvironmentOptions>::adopt(
      static_cast<ICoreWebView2EnvironmentOptions*>(new Options(std::move(runtime_version), widen(scheme))));
}

}  // namespace zorvo::win32::webview2
