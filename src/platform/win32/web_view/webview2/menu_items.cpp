#include "platform/win32/web_view/webview2/menu_items.h"

#include <algorithm>
#include <array>

namespace zorvo::win32 {
namespace {

// A list of what goes rather than of what stays: the runtime's spelling
// suggestions and the items of newer runtimes keep their names to
// themselves, and editing the text under the pointer must go on working.
constexpr std::array<std::wstring_view, 14> dropped_items{
    L"back",       L"forward",   L"reload",       L"saveAs",          L"print",        L"createQrCode", L"share",
    L"webCapture", L"saveLinkAs", L"openLinkInNewWindow", L"copyLinkToHighlight", L"saveMediaAs", L"loop",
    L"readAloud",
};

}  // namespace

bool keeps_menu_item(std::wstring_view name, bool devtools) {
  if (name == L"inspectElement") return devtools;
  return std::ranges::find(dropped_items, name) == dropped_items.end();
}

}  // namespace zorvo::win32
