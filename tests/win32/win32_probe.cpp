// What the Wine tests need to see and do from outside the program: list
// windows, read the main window's state, send foreign messages. A console
// program; it prints one JSON value.
//
//   windows                          every top-level and message-only window
//   main                             the state of the window "zorvo-window"
//   resize W H                       asks the main window for an outer size
//   move X Y                         moves the main window's top-left corner there
//   minimize | maximize | restore    the main window's show state
//   close                            posts WM_CLOSE to the main window
//   post-close CLASS                 posts WM_CLOSE to every window of CLASS, message-only ones too
//                                    (what a plain taskkill or any program can do); how many
//   hold-mutex NAME MS               owns the named mutex for MS milliseconds, showing no window
//   late-hand-off ID MS              owns ID's single-instance mutex and shows its hand-off window for 60 s,
//                                    answering each message MS milliseconds late, or with MS -1 never
//                                    taking a message at all (a hung instance)
//   run COMMAND-LINE                 starts a process with exactly that command line, as the system
//                                    runs a registered command; its exit code once it ends
//   children CLASS TITLE             the child windows of that top-level window (null: none such)
//   click CLASS TITLE TEXT           clicks the button labelled TEXT in that top-level window; true if found
//   copydata CLASS TITLE TAG FILE    WM_COPYDATA with FILE's bytes (or "-" for none)
//   message-copydata CLASS TAG FILE  the same to the message-only window of that class
//   send-bench CLASS TITLE N         N hand-offs (no link); the times they took
//   page-call FILE                   a page call (JSON in FILE) to the stand-in web view
//   tray EVENT                       a version-4 icon message (EVENT as a number) to the tray window
//   menu                             the visible popup menus
//   menu-key VK                      a key press posted to the open popup menu
//   end-session                      WM_QUERYENDSESSION + WM_ENDSESSION to the program's windows
//   taskbar-created                  the TaskbarCreated message to the tray window
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}

std::string rect_json(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

std::string class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8(name);
}

std::string title_of(HWND window) {
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  return utf8(title);
}

std::string describe(HWND window, bool message_only) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  RECT rect{};
  GetWindowRect(window, &rect);
  return "{\"class\":" + quoted(class_of(window)) + ",\"title\":" + quoted(title_of(window)) +
         ",\"pid\":" + std::to_string(pid) + ",\"message_only\":" + (message_only ? "true" : "false") +
         ",\"top_level\":" + (GetAncestor(window, GA_PARENT) == GetDesktopWindow() ? "true" : "false") +
         ",\"visible\":" + (IsWindowVisible(window) ? "true" : "false") +
         ",\"style\":" + std::to_string(GetWindowLongW(window, GWL_STYLE)) +
         ",\"exstyle\":" + std::to_string(GetWindowLongW(window, GWL_EXSTYLE)) + ",\"rect\":" + rect_json(rect) + "}";
}

HWND main_window() { return FindWindowW(L"zorvo-window", nullptr); }

int print_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  std::printf("%s]\n", out.c_str());
  return 0;
}

BOOL CALLBACK add_described(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<std::string>*>(list)->push_back(describe(window, false));
  return TRUE;
}

int windows() {
  std::vector<std::string> found;
  EnumWindows(add_described, reinterpret_cast<LPARAM>(&found));
  for (HWND child = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); child != nullptr;
       child = FindWindowExW(HWND_MESSAGE, child, nullptr, nullptr))
    found.push_back(describe(child, true));
  return print_list(found);
}

int children(HWND parent) {
  if (parent == nullptr) {
    std::printf("null\n");
    return 0;
  }
  std::vector<std::string> found;
  EnumChildWindows(parent, add_described, reinterpret_cast<LPARAM>(&found));
  return print_list(found);
}

int main_state() {
  HWND window = main_window();
  if (window == nullptr) {
    std::printf("null\n");
    return 0;
  }
  RECT rect{}, client{}, child_rect{};
  GetWindowRect(window, &rect);
  GetClientRect(window, &client);
  HWND child = FindWindowExW(window, nullptr, L"zorvo-stand-in-web-view", nullptr);
  if (child != nullptr) {
    GetWindowRect(child, &child_rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&child_rect), 2);
  }
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  std::printf(
      "{\"title\":%s,\"visible\":%s,\"iconic\":%s,\"zoomed\":%s,\"foreground\":%s,\"rect\":%s,\"client\":%s,"
      "\"view\":%s,\"work_area\":%s,\"style\":%ld}\n",
      quoted(title_of(window)).c_str(), IsWindowVisible(window) ? "true" : "false",
      IsIconic(window) ? "true" : "false", IsZoomed(window) ? "true" : "false",
      GetForegroundWindow() == window ? "true" : "false", rect_json(rect).c_str(), rect_json(client).c_str(),
      child != nullptr ? rect_json(child_rect).c_str() : "null", rect_json(info.rcWork).c_str(),
      GetWindowLongW(window, GWL_STYLE));
  return 0;
}

std::vector<char> file_bytes(const char* path) {
  if (std::string(path) == "-") return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

int copydata(HWND window, ULONG_PTR tag, const std::vector<char>& bytes) {
  if (window == nullptr) {
    std::printf("{\"error\":\"no window\"}\n");
    return 1;
  }
  COPYDATASTRUCT data{tag, DWORD(bytes.size()), bytes.empty() ? nullptr : const_cast<char*>(bytes.data())};
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                                           30000, &answer);
  std::printf("{\"sent\":%s,\"answer\":%llu}\n", sent ? "true" : "false", static_cast<unsigned long long>(answer));
  return 0;
}

int send_bench(const wchar_t* window_class, const wchar_t* title, int count) {
  HWND window = FindWindowW(window_class, title);
  if (window == nullptr) return 1;
  std::string message = "C:\\|C:\\zorvo-desktop.exe";
  message.push_back('\0');
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    COPYDATASTRUCT data{1542, DWORD(message.size()), message.data()};
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    out += (i ? "," : "") + std::to_string(took.count());
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}

HWND open_menu() {
  HWND found = nullptr;
  for (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr; menu = FindWindowExW(nullptr, menu, L"#32768", nullptr))
    if (IsWindowVisible(menu)) found = menu;
  return found;
}

int menus() {
  std::string out = "[";
  bool first = true;
  for (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr;
       menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
    if (!IsWindowVisible(menu)) continue;
    DWORD pid = 0;
    GetWindowThreadProcessId(menu, &pid);
    RECT rect{};
    GetWindowRect(menu, &rect);
    out += std::string(first ? "" : ",") + "{\"pid\":" + std::to_string(pid) + ",\"rect\":" + rect_json(rect) + "}";
    first = false;
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}

int post_close(const wchar_t* window_class) {
  // Wine's top-level search finds message-only windows as well.
  std::set<HWND> found;
  for (HWND parent : {HWND(nullptr), HWND_MESSAGE})
    for (HWND window = FindWindowExW(parent, nullptr, window_class, nullptr); window != nullptr;
         window = FindWindowExW(parent, window, window_class, nullptr))
      found.insert(window);
  int posted = 0;
  for (HWND window : found) posted += PostMessageW(window, WM_CLOSE, 0, 0) ? 1 : 0;
  std::printf("%d\n", posted);
  return 0;
}

int hold_mutex(const wchar_t* name, DWORD ms) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  std::printf("null\n");
  std::fflush(stdout);
  Sleep(ms);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

int answer_ms = 0;

LRESULT CALLBACK late_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
  Sleep(DWORD(answer_ms));
  return TRUE;
}

int late_hand_off(const std::wstring& identifier, int ms) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, (identifier + L"-sim").c_str());
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  const std::wstring window_class = identifier + L"-sic";
  WNDCLASSEXW registered{};
  registered.cbSize = sizeof registered;
  registered.lpfnWndProc = late_procedure;
  registered.hInstance = GetModuleHandleW(nullptr);
  registered.lpszClassName = window_class.c_str();
  RegisterClassExW(&registered);
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                window_class.c_str(), (identifier + L"-siw").c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 0,
                                0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  std::printf("null\n");
  std::fflush(stdout);
  const auto end = GetTickCount64() + 60000;
  if (ms < 0) {
    Sleep(60000);
  } else {
    answer_ms = ms;
    SetTimer(window, 1, 60000, nullptr);
    MSG message;
    while (GetTickCount64() < end && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }
  DestroyWindow(window);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

int run_command_line(std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("{\"error\":%lu}\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("{\"exit\":%lu}\n", code);
  return 0;
}

BOOL CALLBACK end_session_of(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != DWORD(pid)) return TRUE;
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 5000, &answer);
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 5000, &answer);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  auto arg = [&](int i) { return i < argc ? utf8(argv[i]) : std::string(); };
  if (command == L"windows") return windows();
  if (command == L"main") return main_state();
  if (command == L"children") return children(FindWindowW(argv[2], argv[3]));
  if (command == L"click") {
    struct Search {
      const wchar_t* text;
      HWND found;
    } search{argv[4], nullptr};
    if (HWND top = FindWindowW(argv[2], argv[3]))
      EnumChildWindows(
          top,
          [](HWND child, LPARAM data) {
            auto* wanted = reinterpret_cast<Search*>(data);
            wchar_t text[256]{};
            GetWindowTextW(child, text, 256);
            if (std::wstring(text) != wanted->text) return TRUE;
            wanted->found = child;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) PostMessageW(search.found, BM_CLICK, 0, 0);
    std::printf(search.found != nullptr ? "true\n" : "false\n");
    return 0;
  }
  if (command == L"resize") {
    SetWindowPos(main_window(), nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return main_state();
  }
  if (command == L"move") {
    SetWindowPos(main_window(), nullptr, _wtoi(argv[2]), _wtoi(argv[3]), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return main_state();
  }
  if (command == L"minimize" || command == L"maximize" || command == L"restore") {
    const int show = command == L"minimize" ? SW_MINIMIZE : command == L"maximize" ? SW_MAXIMIZE : SW_RESTORE;
    ShowWindowAsync(main_window(), show);
    Sleep(300);
    return main_state();
  }
  if (command == L"close") return PostMessageW(main_window(), WM_CLOSE, 0, 0) ? 0 : 1;
  if (command == L"post-close") return post_close(argv[2]);
  if (command == L"run") return run_command_line(argv[2]);
  if (command == L"hold-mutex") return hold_mutex(argv[2], DWORD(_wtoi(argv[3])));
  if (command == L"late-hand-off") return late_hand_off(argv[2], _wtoi(argv[3]));
  if (command == L"copydata")
    return copydata(FindWindowW(argv[2], argv[3]), ULONG_PTR(_wtoi64(argv[4])), file_bytes(arg(5).c_str()));
  if (command == L"message-copydata")
    return copydata(FindWindowExW(HWND_MESSAGE, nullptr, argv[2], nullptr), ULONG_PTR(_wtoi64(argv[3])),
                    file_bytes(arg(4).c_str()));
  if (command == L"send-bench") return send_bench(argv[2], argv[3], _wtoi(argv[4]));
  if (command == L"page-call")
    return copydata(FindWindowExW(main_window(), nullptr, L"zorvo-stand-in-web-view", nullptr), 0x5A53,
                    file_bytes(arg(2).c_str()));
  if (command == L"tray") {
    HWND tray = FindWindowW(L"zorvo-tray", nullptr);
    POINT at{};
    GetCursorPos(&at);
    return PostMessageW(tray, WM_APP + 1, MAKEWPARAM(at.x, at.y), MAKELPARAM(_wtoi(argv[2]), 1)) ? 0 : 1;
  }
  if (command == L"menu") return menus();
  if (command == L"menu-key") {
    HWND menu = open_menu();
    if (menu == nullptr) return 1;
    const WPARAM key = WPARAM(_wtoi(argv[2]));
    PostMessageW(menu, WM_KEYDOWN, key, 0);
    PostMessageW(menu, WM_KEYUP, key, 0);
    return 0;
  }
  if (command == L"end-session") {
    DWORD pid = 0;
    GetWindowThreadProcessId(main_window(), &pid);
    EnumWindows(end_session_of, LPARAM(pid));
    return 0;
  }
  if (command == L"taskbar-created")
    return PostMessageW(FindWindowW(L"zorvo-tray", nullptr), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0) ? 0 : 1;
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
