#include "platform/win32/desktop/runtime_missing_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/desktop/opener.h"

namespace zorvo::win32 {
namespace {

#define DOWNLOAD_PAGE "https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section"
constexpr char download_page[] = DOWNLOAD_PAGE;
constexpr wchar_t text[] =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from <A HREF=\"" DOWNLOAD_PAGE "\">" DOWNLOAD_PAGE "</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.";
#undef DOWNLOAD_PAGE

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  // The link's address is the dialog's own text, but the page opened is
  // the constant one all the same; a failure to open it leaves the dialog
  // as it is, with the address in plain sight.
  if (notification == TDN_HYPERLINK_CLICKED) (void)open_with_default_handler(download_page);
  return S_OK;
}

}  // namespace

void show_runtime_missing_dialog() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text;
  config.pfCallback = on_dialog_event;
  // Whether and how the user closed it changes nothing: the program ends.
  (void)TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace zorvo::win32
