// WebView2Loader.dll, loaded at run time from the program's own folder. The
// loader is not linked: a program linked against it would not start at all
// where it is missing, and could not tell the user why.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace zorvo::win32::webview2 {

class Loader {
 public:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

  // The loader beside the running program, by its full path: a DLL of that
  // name in the current directory or on PATH is never the one loaded.
  static Result<Loader> load_beside_program();

  // The version of the runtime that environments are created with; an error
  // when none is installed for this user.
  Result<std::string> runtime_version() const;

  CreateEnvironment create_environment() const { return create_environment_; }

 private:
  using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
  struct Free {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };

  Loader(std::unique_ptr<std::remove_pointer_t<HMODULE>, Free> module, CreateEnvironment create_environment,
         BrowserVersion browser_version)
      : module_(std::move(module)), create_environment_(create_environment), browser_version_(browser_version) {}

  std::unique_ptr<std::remove_pointer_t<HMODULE>, Free> module_;
  CreateEnvironment create_environment_;
  BrowserVersion browser_version_;
};

}  // namespace zorvo::win32::webview2
