/*
 * Shows a modal task dialog with Allow and Deny buttons and reports whether Allow was picked.
 */
#include "platform/win32/desktop/allow_deny_dialog.h"

#include <commctrl.h>

#include <string>

#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {
namespace {

// Custom button ids, kept apart from IDCANCEL, which closing the dialog returns.
constexpr int allow_button = 100;
constexpr int deny_button = 101;

}  // namespace

bool ask_allow_or_deny(HWND owner, std::string_view title, std::string_view question) {
  const std::wstring caption = widen(title), text = widen(question);
  const TASKDIALOG_BUTTON buttons[] = {{allow_button, L"Allow"}, {deny_button, L"Deny"}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Cancellation lets Escape or the close box end the dialog, which yields an id other than
  // allow_button.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = text.c_str();
  config.pButtons = buttons;
  config.cButtons = 2;
  config.nDefaultButton = deny_button;
  int chosen = 0;
  // A dialog that cannot be shown counts as a denial.
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == allow_button;
}

}  // namespace zorvo::win32
