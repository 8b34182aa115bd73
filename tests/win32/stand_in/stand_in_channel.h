// The test channel of the recording stand-in web view (testing builds only).
//
// The stand-in is a child window of class stand_in_window_class filling its
// window's client area. It appends one JSON object a line to the file named
// by the environment variable ZORVO_STAND_IN_LOG:
//   {"event":"created","window":"main","bridge_script":"..","init_scripts":[..]}
//   {"event":"navigate","url":".."}        a navigation that was allowed
//   {"event":"refused","url":"..","committed":..}  one that the shell refused
//   {"event":"commit","url":".."}          that navigation committed (and
//                                          "refused" follows should the shell
//                                          refuse the document)
//   {"event":"script","script":".."}       a script it was asked to run
//   {"event":"reply","id":..,"ok":..,"body":".."}  the answer to a page call
//   {"event":"focus"}                      it was given the keyboard focus
//   {"event":"visible","visible":..}       it was shown or hidden (changes only)
//   {"event":"icons","dpi":..,"big":[w,h],"small":[w,h]}  its window's DPI and icon sizes
// A test sends WM_COPYDATA to the stand-in window, dwData
// stand_in_call_tag, carrying one JSON object, as if a page had
//   made a bridge call:   {"kind":"call","id":1,"origin":"https://..",
//                          "command":"..","args":{..},"current":true,
//                          "document":"top"} (the document's name, as
//                          PageCall::document; "top" when left out)
//                        ("command" may also be the name's UTF-16 code
//                        units, [112, 108, ..], as a page's string holds them)
//   navigated its window: {"kind":"navigate","url":"..","user_gesture":true}
//   asked for a window:   {"kind":"new_window","url":"..","origin":"..",
//                          "user_gesture":true}
//   failed a load:        {"kind":"load_failed","url":"..",
//                          "failure":"unreachable"|"insecure"|"other"}
// or asking for its window's icons, optionally after telling the window
// that its DPI changed: {"kind":"icons","dpi_changed":144}
#pragma once

#include <cstdint>

namespace zorvo::win32 {

inline constexpr wchar_t stand_in_window_class[] = L"zorvo-stand-in-web-view";
inline constexpr std::uintptr_t stand_in_call_tag = 0x5A53;

}  // namespace zorvo::win32
