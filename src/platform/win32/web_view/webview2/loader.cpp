#include "platform/win32/web_view/webview2/loader.h"

#include <objbase.h>

#include "platform/win32/loop/system_error.h"
#include "platform/win32/desktop/program_path.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32::webview2 {
namespace {

constexpr wchar_t loader_name[] = L"WebView2Loader.dll";

// The exports are plain C functions; GetProcAddress hands them out untyped.
template <typename Function>
Function function_of(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

Result<Loader> Loader::load_beside_program() {
  auto program = program_path();
  if (!program) return program.error();
  const std::wstring path = program->substr(0, program->rfind(L'\\') + 1) + loader_name;
  // What the loader itself needs comes from its own folder or System32,
  // never from the search path.
  std::unique_ptr<std::remove_pointer_t<HMODULE>, Free> module(
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return last_error("cannot load " + narrow(path));
  auto create = function_of<CreateEnvironment>(module.get(), "CreateCoreWebView2EnvironmentWithOptions");
  auto version = function_of<BrowserVersion>(module.get(), "GetAvailableCoreWebView2BrowserVersionString");
  if (create == nullptr || version == nullptr)
    return Error{narrow(path) + " is not a WebView2 loader: it lacks the functions the program needs"};
  return Loader(std::move(module), create, version);
}

Result<std::string> Loader::runtime_version() const {
  LPWSTR version = nullptr;
  const HRESULT result = browser_version_(nullptr, &version);
  std::string text;
  if (version != nullptr) text = narrow(version);
  CoTaskMemFree(version);
  if (FAILED(result)) return Error{"cannot find the WebView2 runtime: " + hresult_text(result)};
  // Older loaders answered success with no version where nothing is installed.
  if (text.empty()) return Error{"cannot find the WebView2 runtime: the loader reports no installed version"};
  return text;
}

}  // namespace zorvo::win32::webview2
