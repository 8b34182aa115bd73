// The fake loader's two exports, its log and its test channel.
//
// A test drives the fake through its message-only window of class
// ZorvoFakeWebView2: WM_COPYDATA tagged 0x5A46 carrying one JSON command.
// The event is raised at once, on the program's UI thread, from its
// message loop; the message's result answers, 0 meaning nothing was done
// (no view yet, no such frame, a command it does not know).
//
//   {"do":"message","source":URL,"json":TEXT[,"frame":N]}  WebMessageReceived of the top document or frame N
//   {"do":"frame_created"[,"name":NAME][,"frame3":B]}      FrameCreated; answers the new frame's number;
//                                                          frame3 false: no ICoreWebView2Frame3
//   {"do":"content_loading","source":URL}                  the top document commits, Source becoming URL
//   {"do":"content_loading","frame":N}                     frame N commits a document
//   {"do":"frame_destroyed","frame":N}
//   {"do":"key","key":VK[,"ctrl":B]}                       AcceleratorKeyPressed for a key press, Ctrl held
//                                                          as the thread's key state tells; answers 2 if handled
//   {"do":"user_zoom","factor":F}                          the runtime's own zoom (a key, the wheel) to F
//   {"do":"context_menu","items":[NAME|"-",...][,"link":URL][,"choose":LABEL]}
//                                                          ContextMenuRequested over the runtime's items ("-" a
//                                                          separator); logs "menu" with what is left (a made
//                                                          item by its label), then selects item LABEL
//   {"do":"title"[,"title":T]}                             the top document's title becomes T (its address
//                                                          without one, as the runtime reports it)
//   {"do":"navigation_starting","uri":URL[,"user_initiated":B][,"redirected":B][,"frame":N]}
//                                                          answers 1, or 2 when the adapter cancelled it
//   {"do":"new_window","uri":URL[,"user_initiated":B][,"source_frame":URL]}
//                                                          answers 1, or 2 when handled; no source_frame:
//                                                          a runtime without NewWindowRequestedEventArgs3
//   {"do":"web_resource","uri":URL,"context":N}            raised only where a filter matches
//   {"do":"permission","kind":N[,"uri":URL][,"frame":N]}  frame N's first, then the view's unless handled;
//                                                          logs the state as the handlers left it, and
//                                                          "permission_answered" once a deferral completes
//   {"do":"process_failed","kind":N}
//   {"do":"hold"}                                          completions wait from now on
//   {"do":"release"[,"count":N]}                           the oldest N waiting go on (all, and no more
//                                                          waiting, without count); answers how many
//   {"do":"mark","name":S}                                 logs "mark" once the program's thread has handled
//                                                          every message posted to it before this one
//   {"do":"fail_controllers","count":N}                    the next N controllers fail to be made
//   {"do":"navigation_completed"[,"success":B][,"status":N]}
//                                                          the top's latest navigation ends (WebErrorStatus N)
//   {"do":"download","uri":URL,"path":PATH}                DownloadStarting with the runtime's default path;
//                                                          answers the download's number, 0 when cancelled
//   {"do":"download_state","download":N,"state":S[,"reason":R][,"write":TEXT]}
//                                                          writes TEXT to where the adapter said, then the
//                                                          state changes (1 interrupted, 2 completed)
//
// Events of the top go to the newest view not closed; a frame's, to the
// frame whatever became of its view.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "objects.h"
#include "shell/access_check.h"

namespace zorvo::fake_webview2 {
namespace {

// The class name a test finds the message-only window by; open_window registers it under this
// module's instance.
constexpr wchar_t window_class[] = L"ZorvoFakeWebView2";
// A WM_COPYDATA whose dwData is anything else is answered 0 without its data being read.
constexpr ULONG_PTR command_tag = 0x5A46;
// Posted with a heap-allocated std::function in lparam; window_proc takes ownership, runs it and
// deletes it.
constexpr UINT run_message = WM_APP;

// Made once by open_window on the thread that first asks for an environment, so all posted work
// runs on that thread's message loop.
HWND window = nullptr;
// While set, post queues work in held instead of posting it; run_later itself ignores it.
bool holding = false;
// Oldest first; release posts from the front, so held completions keep the order they were asked
// in.
std::vector<std::function<void()>> held;

// The message owns the function from here on; window must already exist, which open_window ensures
// before anything is posted.
void run_later(std::function<void()> work) {
  PostMessageW(window, run_message, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

// 32768 wide characters holds the largest value a variable can have. GetEnvironmentVariableW
// returns the length without its terminator when the value fits, or 0 when unset, so the resize
// keeps exactly the text; any other result leaves the string empty.
std::wstring environment_variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

// Both the version export and every environment report this one string, overridable per test
// through the variable; unset or empty gives the built-in version.
std::string browser_version() {
  const std::wstring asked = environment_variable(L"ZORVO_FAKE_WEBVIEW2_VERSION");
  return asked.empty() ? "140.0.3485.54" : narrow(asked);
}

// A null pointer is logged as JSON null, so a test can tell it apart from an empty string.
json nullable(LPCWSTR value) { return value != nullptr ? json(narrow(value)) : json(nullptr); }

using win32::webview2::take_string;

// What the program asked of the environment, read through the interfaces
// as the runtime reads it.
json read_options(ICoreWebView2EnvironmentOptions* options) {
  // Without options the log's "options" is null rather than an object.
  if (options == nullptr) return nullptr;
  // Each getter is handed to take_string as a lambda that fills the out pointer, in the order the
  // runtime reads them.
  json read{{"target_version", take_string([&](LPWSTR* out) { return options->get_TargetCompatibleBrowserVersion(out); })},
            {"language", take_string([&](LPWSTR* out) { return options->get_Language(out); })},
            {"arguments", take_string([&](LPWSTR* out) { return options->get_AdditionalBrowserArguments(out); })}};
  json schemes = json::array();
  // Custom schemes are only reachable through ICoreWebView2EnvironmentOptions4; when the query
  // fails, "schemes" stays an empty array.
  const auto four = Ref<ICoreWebView2EnvironmentOptions>::borrow(options).query<ICoreWebView2EnvironmentOptions4>(
      IID_ICoreWebView2EnvironmentOptions4);
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  // The array and each registration come from the options object; each is adopted so its reference
  // is released when scheme goes out of scope, and the array itself is freed after the loop, where
  // it is still nullptr when the call was skipped or failed.
  if (four && SUCCEEDED(four->GetCustomSchemeRegistrations(&count, &registrations))) {
    for (UINT32 i = 0; i < count; ++i) {
      const auto scheme = Ref<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[i]);
      // The getters' results are not checked, so a failing getter leaves FALSE in the log.
      BOOL secure = FALSE, authority = FALSE;
      scheme->get_TreatAsSecure(&secure);
      scheme->get_HasAuthorityComponent(&authority);
      json origins = json::array();
      UINT32 allowed_count = 0;
      LPWSTR* allowed = nullptr;
      // Each origin string and then the array holding them are task-memory allocations, freed once
      // copied into the JSON.
      if (SUCCEEDED(scheme->GetAllowedOrigins(&allowed_count, &allowed))) {
        for (UINT32 j = 0; j < allowed_count; ++j) {
          origins.push_back(narrow(allowed[j]));
          CoTaskMemFree(allowed[j]);
        }
        CoTaskMemFree(allowed);
      }
      schemes.push_back({{"name", take_string([&](LPWSTR* out) { return scheme->get_SchemeName(out); })},
                         {"secure", secure != FALSE},
                         {"authority", authority != FALSE},
                         {"allowed_origins", origins}});
    }
  }
  CoTaskMemFree(registrations);
  read["schemes"] = schemes;
  return read;
}

// Rewinds first so a body the adapter already read is logged whole, then reads 4096-byte chunks
// until a read fails or returns no bytes; a null stream gives an empty string.
std::string read_all(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG count = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &count)) && count > 0) bytes.append(buffer, count);
  return bytes;
}

// The newest view not closed, found by scanning from the back; views are numbered by position plus
// one, which is what lets a frame find its view by number in command.
View* current_view() {
  auto& views = runtime().views;
  for (auto it = views.rbegin(); it != views.rend(); ++it)
    if (!(*it)->closed) return it->get();
  return nullptr;
}

// hold, release, mark and fail_controllers are answered before any view is looked up, so they work
// before the program has made one. Every other command first resolves "frame" and its view,
// answering 0 for an unknown frame number or when there is no view.
LRESULT command(const json& asked) {
  const std::string what = asked.value("do", "");
  if (what == "hold") return holding = true, 1;
  if (what == "release") {
    // With a count it is clamped to what waits: 3 held and "count":5 releases 3. Without one,
    // everything goes and holding stops; with one, holding stays on.
    const size_t count = asked.contains("count") ? std::min(held.size(), asked.value("count", size_t(0))) : held.size();
    if (!asked.contains("count")) holding = false;
    // Posted in order, so they run oldest first; the moved-from entries are erased afterwards.
    for (size_t i = 0; i < count; ++i) run_later(std::move(held[i]));
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<LRESULT>(count);
  }
  if (what == "mark") {
    // Uses run_later rather than post, so it is never held back by hold and runs behind everything
    // already in the thread's queue.
    run_later([name = asked.value("name", "")] { log({{"event", "mark"}, {"name", name}}); });
    return 1;
  }
  // Replaces any count left over rather than adding to it; without "count" the next one controller
  // fails.
  if (what == "fail_controllers") return runtime().failing_controllers = asked.value("count", 1), 1;

  Frame* frame = nullptr;
  if (asked.contains("frame")) {
    const auto found = runtime().frames.find(asked.value("frame", 0));
    if (found == runtime().frames.end()) return 0;
    frame = found->second.get();
  }
  // A frame's events go to the view that made it, looked up by number even when that view is
  // closed; the top's go to the newest open one.
  View* view = frame != nullptr ? runtime().views.at(size_t(frame->view - 1)).get() : current_view();
  if (view == nullptr) return 0;
  // Merged into every entry last, so "view" and "frame" always name where the event was raised.
  const json where{{"view", view->number}, {"frame", frame != nullptr ? frame->number : 0}};
  const auto entry = [&](const char* event, json more) {
    more["event"] = event;
    more.update(where);
    return more;
  };

  if (what == "message") {
    // One args object for both logging and the raise; "frame" picks whether the frame's or the
    // view's handlers get it.
    const auto args = make<MessageArgs>(asked.value("source", ""), asked.value("json", ""));
    log(entry("message", {{"source", asked.value("source", "")}}));
    if (frame != nullptr) return frame->message.raise(frame, args.get()), 1;
    return view->message.raise(view, args.get()), 1;
  }
  if (what == "frame_created") {
    // Numbered as the map's size plus one: with frames 1 to 3 known the new one is 4, and that
    // number is what the command answers.
    const int number = static_cast<int>(runtime().frames.size()) + 1;
    // frame3 defaults to true, so a frame offers ICoreWebView2Frame3 unless the test turns it off.
    const auto made = make<Frame>(number, view->number, asked.value("name", ""), asked.value("frame3", true));
    runtime().frames[number] = made;
    log({{"event", "frame_created"}, {"view", view->number}, {"frame", number}});
    view->frame_created.raise(view, make<FrameCreatedArgs>(Ref<ICoreWebView2Frame>::borrow(made.get())).get());
    return number;
  }
  if (what == "content_loading") {
    // Takes the next id from the counter navigation_starting shares, for the frame and the top
    // alike.
    const auto args = make<ContentLoadingArgs>(++runtime().navigations);
    if (frame != nullptr) {
      log(entry("content_loading", {}));
      return frame->content_loading.raise(frame, args.get()), 1;
    }
    // Source and the commit count change only for the top document; without "source" the old
    // address stays.
    view->source = asked.value("source", view->source);
    ++view->commits;
    log(entry("content_loading", {{"source", view->source}}));
    return view->content_loading.raise(view, args.get()), 1;
  }
  if (what == "context_menu") {
    // "-" becomes a separator with an empty name; every other entry a command with that name and
    // no label.
    const auto items = make<MenuItems>();
    for (const std::string& name : asked.value("items", std::vector<std::string>{}))
      items->items.push_back(make<MenuItem>(name == "-" ? "" : name, "",
                                            name == "-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                                        : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND));
    // The handlers may remove or add items, so the list is read back only after the raise.
    view->context_menu.raise(view, make<MenuArgs>(items, make<MenuTarget>(asked.value("link", ""))).get());
    json shown = json::array();
    for (const auto& item : items->items)
      shown.push_back(item->kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? "-"
                      : item->name.empty()                                       ? "label:" + item->label
                                                                                 : item->name);
    log(entry("menu", {{"items", shown}}));
    const std::string chosen = asked.value("choose", "");
    // Only handler-made items can be chosen, matched by label, and every match is selected.
    for (const auto& item : items->items)
      if (!chosen.empty() && item->name.empty() && item->label == chosen) item->selected.raise(item.get(), nullptr);
    return 1;
  }
  if (what == "key") {
    // Key and zoom events belong to the controller, so a view without one answers 0.
    if (view->controller == nullptr) return 0;
    // The thread's keyboard state is saved, Ctrl forced to down (0x80) or up only for the raise,
    // and the saved state restored, so a handler asking about Ctrl sees the command's value and
    // later messages see the real keys.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE pressed[256];
    std::copy(std::begin(keys), std::end(keys), pressed);
    pressed[VK_CONTROL] = asked.value("ctrl", false) ? 0x80 : 0;
    SetKeyboardState(pressed);
    const auto args = make<KeyArgs>(asked.value("key", 0u));
    view->controller->key_pressed.raise(view->controller, args.get());
    SetKeyboardState(keys);
    log(entry("key", {{"key", asked.value("key", 0u)}, {"handled", args->handled_}}));
    return args->handled_ ? 2 : 1;
  }
  if (what == "user_zoom") {
    if (view->controller == nullptr) return 0;
    // Stored before raising, so a handler reading the zoom factor gets the new value.
    view->controller->zoom = asked.value("factor", 1.0);
    log(entry("user_zoom", {{"factor", view->controller->zoom}}));
    return view->controller->zoom_changed.raise(view->controller, nullptr), 1;
  }
  if (what == "title") {
    // Without "title" the title becomes the current source, as the runtime reports an untitled
    // page.
    view->title = asked.value("title", view->source);
    log(entry("title", {{"title", view->title}}));
    return view->title_changed.raise(view, nullptr), 1;
  }
  // Without a resolved frame this falls through to the final return and answers 0.
  if (what == "frame_destroyed" && frame != nullptr) {
    frame->destroyed = true;
    log(entry("frame_destroyed", {}));
    return frame->destroyed_event.raise(frame, nullptr), 1;
  }
  if (what == "navigation_starting") {
    const std::string uri = asked.value("uri", "");
    const auto args = make<NavigationArgs>(uri, asked.value("user_initiated", true), asked.value("redirected", false),
                                           ++runtime().navigations);
    // The view's handlers first, then the frame's own: the last to set
    // Cancel wins.
    if (frame != nullptr) {
      view->frame_navigation_starting.raise(view, args.get());
      frame->navigation_starting.raise(frame, args.get());
    } else {
      // Only the top records its navigation id, which navigation_completed reports back.
      view->last_navigation = runtime().navigations;
      view->navigation_starting.raise(view, args.get());
    }
    log(entry("navigation_starting", {{"uri", uri}, {"cancelled", args->cancelled}}));
    return args->cancelled ? 2 : 1;
  }
  if (what == "navigation_completed") {
    // Defaults are a failed navigation with status 0.
    const auto status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(asked.value("status", 0));
    const bool success = asked.value("success", false);
    log(entry("navigation_completed", {{"success", success}, {"status", int(status)}}));
    // Completes the top's latest navigation_starting id rather than taking a new one.
    return view->navigation_completed.raise(
               view, make<NavigationCompletedArgs>(success, status, view->last_navigation).get()),
           1;
  }
  if (what == "download") {
    // Numbered by position plus one; the download is kept even when cancelled, so download_state's
    // numbers stay in step with these.
    const int number = static_cast<int>(runtime().downloads.size()) + 1;
    const auto operation = make<DownloadOperation>(number, asked.value("uri", ""));
    const auto args = make<DownloadStartingArgs>(operation, asked.value("path", ""));
    view->download_starting.raise(view, args.get());
    // Copied after the handlers ran, so any write goes to the path the adapter chose, not the
    // default.
    operation->result_path = args->result_path;
    runtime().downloads.push_back(operation);
    log(entry("download", {{"download", number}, {"cancel", args->cancel}, {"handled", args->handled},
                           {"result_path", args->result_path}}));
    return args->cancel ? 0 : number;
  }
  if (what == "download_state") {
    const size_t number = asked.value("download", size_t(0));
    // Numbers start at 1; 0 or a number past the last download answers 0.
    if (number == 0 || number > runtime().downloads.size()) return 0;
    const auto& operation = runtime().downloads[number - 1];
    if (asked.contains("write")) {
      const std::string bytes = asked.value("write", "");
      // The file is written before the state changes so a handler sees it; if it cannot be opened,
      // the failure is logged and the state is left as it was.
      std::FILE* file = _wfopen(widen(operation->result_path).c_str(), L"wb");
      if (file == nullptr) return log(entry("download_state", {{"written", false}})), 0;
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    // Without "state" the download completes (2), with reason 0.
    operation->state = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(asked.value("state", 2));
    operation->reason = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(asked.value("reason", 0));
    log(entry("download_state", {{"download", int(number)}, {"state", int(operation->state)}}));
    return operation->state_changed.raise(operation.get(), nullptr), 1;
  }
  if (what == "new_window") {
    const std::string uri = asked.value("uri", "");
    Ref<FrameInfo> source;
    // The source frame exists only when the test names one, and then with an empty name.
    if (asked.contains("source_frame")) source = make<FrameInfo>("", asked.value("source_frame", ""));
    const auto args = make<NewWindowArgs>(uri, asked.value("user_initiated", true), source);
    view->new_window.raise(view, args.get());
    log(entry("new_window", {{"uri", uri}, {"handled", args->handled}, {"new_window", bool(args->new_window)}}));
    return args->handled ? 2 : 1;
  }
  if (what == "web_resource") {
    const std::string uri = asked.value("uri", "");
    const auto context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(asked.value("context", 0));
    json answered = entry("web_resource", {{"uri", uri}, {"context", int(context)}});
    // A URI no filter matches raises nothing: it is logged as not filtered and answered 0.
    if (!view->filtered(uri, context)) {
      answered["filtered"] = false;
      log(answered);
      return 0;
    }
    const auto args = make<ResourceArgs>(uri, context);
    view->resource_requested.raise(view, args.get());
    answered["response"] = nullptr;
    if (args->response) {
      // Only responses made by this fake's environment can be read back; any other object is
      // logged as a string.
      const auto* response = dynamic_cast<const Response*>(args->response.get());
      answered["response"] = response == nullptr ? json("not made by the environment")
                                                 : json{{"status", response->status},
                                                        {"reason", response->reason},
                                                        {"headers", response->headers},
                                                        {"body", read_all(response->content.get())}};
    }
    log(answered);
    return 1;
  }
  if (what == "permission") {
    const auto kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(asked.value("kind", 0));
    const auto args = make<PermissionArgs>(asked.value("uri", ""), kind, asked.value("user_initiated", true));
    // The frame's handlers get the request first, and the view's only when none of them set
    // Handled.
    if (frame != nullptr) frame->permission_requested.raise(frame, args.get());
    if (!args->handled) view->permission_requested.raise(view, args.get());
    // When a handler took a deferral the state logged here is the one before the deferral
    // completes.
    log(entry("permission", {{"kind", int(kind)}, {"state", int(args->state)}, {"deferred", args->deferred},
                             {"handled", args->handled}}));
    return 1;
  }
  if (what == "process_failed") {
    const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(asked.value("kind", 0));
    log(entry("process_failed", {{"kind", int(kind)}}));
    return view->process_failed.raise(view, make<ProcessFailedArgs>(kind).get()), 1;
  }
  return 0;
}

LRESULT CALLBACK window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_message) {
    // Takes back ownership of the function run_later allocated, deleting it after it runs.
    const std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // A wrong tag, no data or a null pointer answers 0 without parsing.
    if (data == nullptr || data->dwData != command_tag || data->lpData == nullptr) return 0;
    // cbData gives the length, so no terminating NUL is needed; parsing without exceptions turns
    // bad JSON into a discarded value, which is not an object and is answered 0.
    const json asked =
        json::parse(std::string(static_cast<const char*>(data->lpData), data->cbData), nullptr, false);
    if (!asked.is_object()) return 0;
    // A field of the wrong type, such as "frame":"x", makes value() throw; it is logged as
    // bad_command and answered 0.
    try {
      return command(asked);
    } catch (const json::exception& error) {
      log({{"event", "bad_command"}, {"command", asked}, {"error", error.what()}});
      return 0;
    }
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

HRESULT open_window() {
  // Later environments reuse the first window and so the first thread.
  if (window != nullptr) return S_OK;
  // Pinned: the objects and the window the program holds outlive its
  // FreeLibrary at exit.
  HMODULE self = nullptr;
  // FROM_ADDRESS finds this module by the address of one of its own variables.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&window), &self))
    return HRESULT_FROM_WIN32(GetLastError());
  WNDCLASSW registered{};
  registered.lpfnWndProc = window_proc;
  registered.hInstance = self;
  registered.lpszClassName = window_class;
  RegisterClassW(&registered);
  // HWND_MESSAGE makes it message-only: invisible, and it receives only the messages sent or
  // posted to it.
  window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
  return window != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace

// Allocated on first use and never deleted, so views and frames the program still holds at exit
// never outlive it.
Runtime& runtime() {
  static Runtime* made = new Runtime;
  return *made;
}

void log(const json& entry) {
  // Read once, on the first entry; with the variable unset, logging is off for the whole run.
  static const std::wstring path = environment_variable(L"ZORVO_FAKE_WEBVIEW2_LOG");
  if (path.empty()) return;
  // Opened and closed for each entry, appending, so every line is on disk when log returns and a
  // test can read it between commands.
  std::FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) return;
  // One line of JSON per entry; invalid UTF-8 in a string is replaced instead of making dump
  // throw.
  const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

// Every interface method left unimplemented logs its name here and answers E_NOTIMPL.
HRESULT not_used(const char* method) {
  log({{"event", "unimplemented"}, {"method", method}});
  return E_NOTIMPL;
}

// Deferred completions go through here, which is what lets hold stop them; run_later alone would
// bypass it.
void post(std::function<void()> work) {
  if (holding) return held.push_back(std::move(work));
  run_later(std::move(work));
}

// A filter registered for COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL matches every context; otherwise
// the context must be the same.
bool View::filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  // The runtime's patterns match as the shell's globs do: * and ? over
  // the whole URI.
  for (const auto& [pattern, kind] : filters_)
    if ((kind == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || kind == context) && shell::glob_match(pattern, uri))
      return true;
  return false;
}

HRESULT View::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (uri == nullptr) return E_INVALIDARG;
  // When record fails, its result is returned and no filter is stored.
  if (HRESULT recorded = record({{"event", "filter"}, {"uri", text(uri)}, {"context", int(context)}}); FAILED(recorded))
    return recorded;
  filters_.emplace_back(text(uri), context);
  return S_OK;
}

HRESULT View::RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (uri == nullptr) return E_INVALIDARG;
  // Removes every filter with exactly this pattern and context, duplicates included; removing one
  // not present still records and succeeds.
  std::erase_if(filters_, [&](const auto& filter) { return filter.first == text(uri) && filter.second == context; });
  return record({{"event", "filter_removed"}, {"uri", text(uri)}, {"context", int(context)}});
}

HRESULT View::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  if (HRESULT recorded = record({{"event", "add_script"}, {"script", text(script)}}); FAILED(recorded)) return recorded;
  // Ids count per view from "1", the first taking "1" and the second "2".
  const std::wstring id = std::to_wstring(++scripts_);
  if (done != nullptr)
    post([done = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::borrow(done), id] {
      done->Invoke(S_OK, id.c_str());
    });
  return S_OK;
}

namespace {

// ExecuteScript's answer: the script's value as JSON, "null" for none.
HRESULT complete_script(HRESULT recorded, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  // The completion is posted only when record succeeded and a handler was given, and it always
  // carries "null".
  if (SUCCEEDED(recorded) && done != nullptr)
    post([done = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::borrow(done)] { done->Invoke(S_OK, L"null"); });
  return recorded;
}

}  // namespace

HRESULT View::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  // The view's scripts are logged as frame 0, the top document.
  return complete_script(record({{"event", "execute_script"}, {"frame", 0}, {"script", text(script)}}), done);
}

HRESULT Frame::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  return complete_script(record({{"event", "execute_script"}, {"script", text(script)}}), done);
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  // Checked at once; a null handler or a parent that is not a window gets an error and nothing is
  // posted.
  if (done == nullptr) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  // The environment is held by reference so it outlives the call until the posted work runs.
  post([self = Ref<Environment>::borrow(this), parent,
        done = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::borrow(done)] {
    // Each attempt uses up one failure: "fail_controllers" with count 2 makes the next two fail
    // and the third succeed.
    if (runtime().failing_controllers > 0) {
      --runtime().failing_controllers;
      log({{"event", "controller_failed"}, {"environment", self->number_}});
      done->Invoke(E_FAIL, nullptr);
      return;
    }
    // Views are numbered by position plus one, which current_view's callers and command rely on.
    const auto view = make<View>(static_cast<int>(runtime().views.size()) + 1, self->number_);
    runtime().views.push_back(view);
    wchar_t parent_class[256] = {};
    // The parent's class name is logged so a test can tell which window hosts the view.
    GetClassNameW(parent, parent_class, 256);
    log({{"event", "controller"}, {"environment", self->number_}, {"view", view->number},
         {"parent_class", narrow(parent_class)}});
    const auto controller = make<Controller>(view);
    // The view keeps a raw pointer; the key and zoom commands reach the controller through it.
    view->controller = controller.get();
    done->Invoke(S_OK, controller.get());
  });
  return S_OK;
}

}  // namespace zorvo::fake_webview2

using namespace zorvo::fake_webview2;

// The folder argument is ignored; the version is the same one every environment reports.
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return copy_out(widen(browser_version()), version);
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (done == nullptr) return E_POINTER;
  // The runtime's own refusals for a thread it cannot call back on.
  APTTYPE apartment{};
  APTTYPEQUALIFIER qualifier{};
  // CoGetApartmentType fails on a thread without COM, answered CO_E_NOTINITIALIZED; a
  // multithreaded apartment is answered RPC_E_CHANGED_MODE.
  if (FAILED(CoGetApartmentType(&apartment, &qualifier))) return CO_E_NOTINITIALIZED;
  if (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  // The window is made on the calling thread, so every completion later runs on this apartment's
  // message loop.
  if (HRESULT opened = open_window(); FAILED(opened)) return opened;
  // Environments are numbered from 1 in the order asked, and the log entry is written before the
  // completion is posted.
  const int number = ++runtime().environments;
  log({{"event", "environment"},
       {"environment", number},
       {"browser_folder", nullable(browser_folder)},
       {"user_data_folder", nullable(user_data_folder)},
       {"options", read_options(options)}});
  // The Environment object itself is made only when the posted work runs, so a hold delays its
  // creation too.
  post([done = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::borrow(done), number] {
    done->Invoke(S_OK, make<Environment>(number, browser_version()).get());
  });
  return S_OK;
}
