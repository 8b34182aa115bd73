// The script every document runs first: the shell's bridge script called
// with a transport over chrome.webview, then the shell's other scripts.
#pragma once

#include <string>

#include "platform/backend.h"

namespace zorvo::win32::webview2 {

std::string document_script(const platform::PageSetup& page);

}  // namespace zorvo::win32::webview2
