// The fake runtime's objects: environment, controller, view, settings,
// frames and the event arguments a test's commands raise. Each logs what
// the adapter does with it; what the adapter never calls is FAKE_NOT_USED.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fake.h"

namespace zorvo::fake_webview2 {

class Settings final : public Object<ICoreWebView2Settings> {
 public:
  explicit Settings(int view) : Object({&IID_ICoreWebView2Settings}), view_(view) {}

  // Every setting starts as the runtime has it: on.
#define FAKE_SETTING(Name)                                                                                    \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return put_bool(value, get(#Name)); } \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return set(#Name, value != FALSE); }
  FAKE_SETTING(IsScriptEnabled)
  FAKE_SETTING(IsWebMessageEnabled)
  FAKE_SETTING(AreDefaultScriptDialogsEnabled)
  FAKE_SETTING(IsStatusBarEnabled)
  FAKE_SETTING(AreDevToolsEnabled)
  FAKE_SETTING(AreDefaultContextMenusEnabled)
  FAKE_SETTING(AreHostObjectsAllowed)
  FAKE_SETTING(IsZoomControlEnabled)
  FAKE_SETTING(IsBuiltInErrorPageEnabled)
#undef FAKE_SETTING

 private:
  bool get(const char* name) const {
    const auto found = values_.find(name);
    return found == values_.end() || found->second;
  }
  HRESULT set(const char* name, bool value) {
    values_[name] = value;
    log({{"event", "setting"}, {"view", view_}, {"name", name}, {"value", value}});
    return S_OK;
  }
  int view_;
  std::map<std::string, bool> values_;
};

// --- event arguments

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string message)
      : Object({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)),
        message_(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return copy_out(widen(source_), value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return copy_out(widen(message_), value); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    const json parsed = json::parse(message_, nullptr, false);
    if (!parsed.is_string()) return value != nullptr ? (*value = nullptr, E_INVALIDARG) : E_POINTER;
    return copy_out(widen(parsed.get<std::string>()), value);
  }

 private:
  std::string source_, message_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool user, bool redirected, UINT64 id)
      : Object({&IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), user_(user),
        redirected_(redirected), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(widen(uri_), uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return put_bool(user, user_); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override { return put_bool(redirected, redirected_); }
  FAKE_NOT_USED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return put_bool(cancel, cancelled); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return cancelled = cancel != FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return put_value(id, id_); }
  bool cancelled = false;

 private:
  std::string uri_;
  bool user_, redirected_;
  UINT64 id_;
};

class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : Object({&IID_ICoreWebView2ContentLoadingEventArgs}), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override { return put_bool(error, false); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return put_value(id, id_); }

 private:
  UINT64 id_;
};

class FrameInfo final : public Object<ICoreWebView2FrameInfo> {
 public:
  FrameInfo(std::string name, std::string source)
      : Object({&IID_ICoreWebView2FrameInfo}), name_(std::move(name)), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return copy_out(widen(name_), value); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return copy_out(widen(source_), value); }

 private:
  std::string name_, source_;
};

// Without a source frame it is the arguments of a runtime that cannot name
// one: no NewWindowRequestedEventArgs3.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  NewWindowArgs(std::string uri, bool user, Ref<FrameInfo> source)
      : Object(source ? std::initializer_list<const IID*>{&IID_ICoreWebView2NewWindowRequestedEventArgs,
                                                          &IID_ICoreWebView2NewWindowRequestedEventArgs2,
                                                          &IID_ICoreWebView2NewWindowRequestedEventArgs3}
                      : std::initializer_list<const IID*>{&IID_ICoreWebView2NewWindowRequestedEventArgs,
                                                          &IID_ICoreWebView2NewWindowRequestedEventArgs2}),
        uri_(std::move(uri)), user_(user), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(widen(uri_), uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    return new_window = Ref<ICoreWebView2>::borrow(view), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override { return put_ref(view, new_window); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value != FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return put_bool(value, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return put_bool(user, user_); }
  FAKE_NOT_USED(GetDeferral, ICoreWebView2Deferral**)
  FAKE_NOT_USED(get_WindowFeatures, ICoreWebView2WindowFeatures**)
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return copy_out(L"", value); }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override {
    return put_ref(value, source_);
  }
  bool handled = false;
  Ref<ICoreWebView2> new_window;

 private:
  std::string uri_;
  bool user_;
  Ref<FrameInfo> source_;
};

class ResourceRequest final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(std::string uri) : Object({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(widen(uri_), uri); }
  FAKE_NOT_USED(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return copy_out(L"GET", method); }
  FAKE_NOT_USED(put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return put_value<IStream*>(content, nullptr); }
  FAKE_NOT_USED(put_Content, IStream*)
  FAKE_NOT_USED(get_Headers, ICoreWebView2HttpRequestHeaders**)

 private:
  std::string uri_;
};

// What CreateWebResourceResponse made, as it was made.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : Object({&IID_ICoreWebView2WebResourceResponse}), content(Ref<IStream>::borrow(content)), status(status),
        reason(std::move(reason)), headers(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override { return put_ref(out, content); }
  FAKE_NOT_USED(put_Content, IStream*)
  FAKE_NOT_USED(get_Headers, ICoreWebView2HttpResponseHeaders**)
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return put_value(out, status); }
  FAKE_NOT_USED(put_StatusCode, int)
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override { return copy_out(widen(reason), out); }
  FAKE_NOT_USED(put_ReasonPhrase, LPCWSTR)

  Ref<IStream> content;
  int status;
  std::string reason, headers;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(std::string uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object({&IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(make<ResourceRequest>(std::move(uri))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return put_ref(out, request_);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    return put_ref(out, response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    return response = Ref<ICoreWebView2WebResourceResponse>::borrow(value), S_OK;
  }
  FAKE_NOT_USED(GetDeferral, ICoreWebView2Deferral**)
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    return put_value(out, context_);
  }
  Ref<ICoreWebView2WebResourceResponse> response;

 private:
  Ref<ResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// Logs the answer when the adapter completes a request it deferred.
class PermissionArgs;
class PermissionDeferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit PermissionDeferral(Ref<PermissionArgs> args) : Object({&IID_ICoreWebView2Deferral}), args_(std::move(args)) {}
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  Ref<PermissionArgs> args_;
  bool completed_ = false;
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user)
      : Object({&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
                &IID_ICoreWebView2PermissionRequestedEventArgs3}),
        uri_(std::move(uri)), kind_(kind), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(widen(uri_), uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    return put_value(kind, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return put_bool(user, user_); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override { return put_value(out, state); }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override { return state = value, S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferred = true;
    return put_ref(out, make<PermissionDeferral>(Ref<PermissionArgs>::borrow(this)));
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return put_bool(value, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value != FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override { return put_bool(value, saves_in_profile); }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    return saves_in_profile = value != FALSE, S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool deferred = false;
  bool handled = false;
  bool saves_in_profile = true;

  const std::string& uri() const { return uri_; }
  COREWEBVIEW2_PERMISSION_KIND kind() const { return kind_; }

 private:
  std::string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool user_;
};

inline HRESULT STDMETHODCALLTYPE PermissionDeferral::Complete() {
  if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  completed_ = true;
  log({{"event", "permission_answered"}, {"uri", args_->uri()}, {"kind", int(args_->kind())},
       {"state", int(args_->state)}, {"saves_in_profile", args_->saves_in_profile}});
  return S_OK;
}

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return put_value(kind, kind_);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(Ref<ICoreWebView2Frame> frame)
      : Object({&IID_ICoreWebView2FrameCreatedEventArgs}), frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override { return put_ref(out, frame_); }

 private:
  Ref<ICoreWebView2Frame> frame_;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : Object({&IID_ICoreWebView2NavigationCompletedEventArgs}), success_(success), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return put_bool(success, success_); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return put_value(status, status_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return put_value(id, id_); }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// A download as the runtime runs it: the test says when its state changes,
// and what the runtime wrote by then (at the path the adapter gave).
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(int number, std::string uri)
      : Object({&IID_ICoreWebView2DownloadOperation}), number(number), uri_(std::move(uri)) {}
  FAKE_EVENT_NOT_USED(BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler)
  FAKE_EVENT_NOT_USED(EstimatedEndTimeChanged, ICoreWebView2EstimatedEndTimeChangedEventHandler)
  FAKE_EVENT(StateChanged, ICoreWebView2StateChangedEventHandler, state_changed)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(widen(uri_), uri); }
  FAKE_NOT_USED(get_ContentDisposition, LPWSTR*)
  FAKE_NOT_USED(get_MimeType, LPWSTR*)
  FAKE_NOT_USED(get_TotalBytesToReceive, INT64*)
  FAKE_NOT_USED(get_BytesReceived, INT64*)
  FAKE_NOT_USED(get_EstimatedEndTime, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return copy_out(widen(result_path), path); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override { return put_value(out, state); }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
    return put_value(out, reason);
  }
  FAKE_NOT_USED(Cancel)
  FAKE_NOT_USED(Pause)
  FAKE_NOT_USED(Resume)
  FAKE_NOT_USED(get_CanResume, BOOL*)

  const int number;
  std::string result_path;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  Event<ICoreWebView2StateChangedEventHandler> state_changed;

 private:
  std::string uri_;
};

class DownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(Ref<DownloadOperation> operation, std::string default_path)
      : Object({&IID_ICoreWebView2DownloadStartingEventArgs}), result_path(std::move(default_path)),
        operation_(std::move(operation)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    return put_ref(out, operation_);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return put_bool(out, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return cancel = value != FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return copy_out(widen(result_path), out); }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override { return result_path = text(value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return put_bool(out, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value != FALSE, S_OK; }
  FAKE_NOT_USED(GetDeferral, ICoreWebView2Deferral**)
  bool cancel = false;
  bool handled = false;
  std::string result_path;

 private:
  Ref<DownloadOperation> operation_;
};

// --- frames and the view

// Frames are numbered across every view of the process, and live on with
// their handlers after their view is closed: a late event from one is an
// event from a view that is gone.
class Frame final : public Object<ICoreWebView2Frame3> {
 public:
  // Without `frame3`, as on runtimes before ICoreWebView2Frame3: its
  // permission requests go to the view.
  Frame(int number, int view, std::string name, bool frame3 = true)
      : Object({&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2,
                frame3 ? &IID_ICoreWebView2Frame3 : &IID_ICoreWebView2Frame2}),
        number(number), view(view), name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return copy_out(widen(name_), name); }
  FAKE_EVENT_NOT_USED(NameChanged, ICoreWebView2FrameNameChangedEventHandler)
  FAKE_NOT_USED(AddHostObjectToScriptWithOrigins, LPCWSTR, VARIANT*, UINT32, LPCWSTR*)
  FAKE_NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
  FAKE_EVENT(Destroyed, ICoreWebView2FrameDestroyedEventHandler, destroyed_event)
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* value) override { return put_bool(value, destroyed); }

  FAKE_EVENT(NavigationStarting, ICoreWebView2FrameNavigationStartingEventHandler, navigation_starting)
  FAKE_EVENT(ContentLoading, ICoreWebView2FrameContentLoadingEventHandler, content_loading)
  FAKE_EVENT_NOT_USED(NavigationCompleted, ICoreWebView2FrameNavigationCompletedEventHandler)
  FAKE_EVENT_NOT_USED(DOMContentLoaded, ICoreWebView2FrameDOMContentLoadedEventHandler)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    return record({{"event", "post"}, {"json", text(message)}});
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    return record({{"event", "post"}, {"string", text(message)}});
  }
  FAKE_EVENT(WebMessageReceived, ICoreWebView2FrameWebMessageReceivedEventHandler, message)
  FAKE_EVENT(PermissionRequested, ICoreWebView2FramePermissionRequestedEventHandler, permission_requested)

  const int number;
  const int view;
  bool destroyed = false;
  Event<ICoreWebView2FrameDestroyedEventHandler> destroyed_event;
  Event<ICoreWebView2FrameNavigationStartingEventHandler> navigation_starting;
  Event<ICoreWebView2FrameContentLoadingEventHandler> content_loading;
  Event<ICoreWebView2FrameWebMessageReceivedEventHandler> message;
  Event<ICoreWebView2FramePermissionRequestedEventHandler> permission_requested;

 private:
  HRESULT record(json entry) {
    entry["view"] = view;
    entry["frame"] = number;
    if (destroyed) entry["destroyed"] = true;
    log(entry);
    return destroyed ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  std::string name_;
};

class KeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit KeyArgs(UINT key) : Object({&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    return put_value(kind, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return put_value(key, key_); }
  FAKE_NOT_USED(get_KeyEventLParam, INT*)
  FAKE_NOT_USED(get_PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS*)
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return put_bool(handled, handled_); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return handled_ = handled != FALSE, S_OK; }
  bool handled_ = false;

 private:
  UINT key_;
};

// --- the context menu

class MenuItem final : public Object<ICoreWebView2ContextMenuItem> {
 public:
  // A runtime item has a name; one the adapter made has its label only.
  MenuItem(std::string name, std::string label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : Object({&IID_ICoreWebView2ContextMenuItem}), name(std::move(name)), label(std::move(label)), kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return copy_out(widen(name), value); }
  FAKE_NOT_USED(get_Label, LPWSTR*)
  FAKE_NOT_USED(get_CommandId, INT32*)
  FAKE_NOT_USED(get_ShortcutKeyDescription, LPWSTR*)
  FAKE_NOT_USED(get_Icon, IStream**)
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    return put_value(value, kind);
  }
  FAKE_NOT_USED(put_IsEnabled, BOOL)
  FAKE_NOT_USED(get_IsEnabled, BOOL*)
  FAKE_NOT_USED(put_IsChecked, BOOL)
  FAKE_NOT_USED(get_IsChecked, BOOL*)
  FAKE_NOT_USED(get_Children, ICoreWebView2ContextMenuItemCollection**)
  FAKE_EVENT(CustomItemSelected, ICoreWebView2CustomItemSelectedEventHandler, selected)

  const std::string name, label;
  const COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind;
  Event<ICoreWebView2CustomItemSelectedEventHandler> selected;
};

class MenuItems final : public Object<ICoreWebView2ContextMenuItemCollection> {
 public:
  MenuItems() : Object({&IID_ICoreWebView2ContextMenuItemCollection}) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override { return put_value(value, UINT32(items.size())); }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override {
    if (index >= items.size()) return E_INVALIDARG;
    return put_ref(value, items[index]);
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    items.erase(items.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* value) override {
    // Only items of this runtime's own making go into its menus.
    auto* item = dynamic_cast<MenuItem*>(value);
    if (item == nullptr || index > items.size()) return E_INVALIDARG;
    items.insert(items.begin() + index, Ref<MenuItem>::borrow(item));
    return S_OK;
  }
  std::vector<Ref<MenuItem>> items;
};

class MenuTarget final : public Object<ICoreWebView2ContextMenuTarget> {
 public:
  explicit MenuTarget(std::string link) : Object({&IID_ICoreWebView2ContextMenuTarget}), link_(std::move(link)) {}
  FAKE_NOT_USED(get_Kind, COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND*)
  FAKE_NOT_USED(get_IsEditable, BOOL*)
  FAKE_NOT_USED(get_IsRequestedForMainFrame, BOOL*)
  FAKE_NOT_USED(get_PageUri, LPWSTR*)
  FAKE_NOT_USED(get_FrameUri, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override { return put_bool(value, !link_.empty()); }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override { return copy_out(widen(link_), value); }
  FAKE_NOT_USED(get_HasLinkText, BOOL*)
  FAKE_NOT_USED(get_LinkText, LPWSTR*)
  FAKE_NOT_USED(get_HasSourceUri, BOOL*)
  FAKE_NOT_USED(get_SourceUri, LPWSTR*)
  FAKE_NOT_USED(get_HasSelection, BOOL*)
  FAKE_NOT_USED(get_SelectionText, LPWSTR*)

 private:
  std::string link_;
};

class MenuArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  MenuArgs(Ref<MenuItems> items, Ref<MenuTarget> target)
      : Object({&IID_ICoreWebView2ContextMenuRequestedEventArgs}), items_(std::move(items)),
        target_(std::move(target)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    return put_ref(value, items_);
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
    return put_ref(value, target_);
  }
  FAKE_NOT_USED(get_Location, POINT*)
  FAKE_NOT_USED(put_SelectedCommandId, INT32)
  FAKE_NOT_USED(get_SelectedCommandId, INT32*)
  FAKE_NOT_USED(put_Handled, BOOL)
  FAKE_NOT_USED(get_Handled, BOOL*)
  FAKE_NOT_USED(GetDeferral, ICoreWebView2Deferral**)

 private:
  Ref<MenuItems> items_;
  Ref<MenuTarget> target_;
};

class Controller;

class View final : public Object<ICoreWebView2_11> {
 public:
  View(int number, int environment)
      : Object({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11}),
        number(number), environment(environment), settings_(make<Settings>(number)) {}

  // Every call on a closed view fails, as the runtime's do; the log marks it.
  HRESULT record(json entry) {
    entry["view"] = number;
    if (closed) entry["after_close"] = true;
    log(entry);
    return closed ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  void close() {
    record({{"event", "close"}});
    closed = true;
    navigation_starting.clear();
    content_loading.clear();
    frame_navigation_starting.clear();
    permission_requested.clear();
    process_failed.clear();
    message.clear();
    new_window.clear();
    resource_requested.clear();
    frame_created.clear();
    navigation_completed.clear();
    download_starting.clear();
    title_changed.clear();
    context_menu.clear();
  }
  // Whether a request for `uri` in `context` reaches the view's handlers.
  bool filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

  // ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override { return put_ref(out, settings_); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copy_out(widen(source), uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    return record({{"event", "navigate"}, {"url", text(uri)}});
  }
  FAKE_NOT_USED(NavigateToString, LPCWSTR)
  FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting)
  FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
  FAKE_EVENT_NOT_USED(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  FAKE_EVENT_NOT_USED(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed)
  FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting)
  FAKE_EVENT_NOT_USED(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  FAKE_EVENT_NOT_USED(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested)
  FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    return record({{"event", "remove_script"}, {"id", text(id)}});
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override;
  FAKE_NOT_USED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() override { return record({{"event", "reload"}}); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    return record({{"event", "post"}, {"frame", 0}, {"json", text(message)}});
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    return record({{"event", "post"}, {"frame", 0}, {"string", text(message)}});
  }
  FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message)
  FAKE_NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  FAKE_NOT_USED(get_BrowserProcessId, UINT32*)
  // A document to go back to: an earlier commit.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* back) override { return put_bool(back, commits > 1); }
  FAKE_NOT_USED(get_CanGoForward, BOOL*)
  HRESULT STDMETHODCALLTYPE GoBack() override { return record({{"event", "go_back"}}); }
  FAKE_NOT_USED(GoForward)
  FAKE_NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  HRESULT STDMETHODCALLTYPE Stop() override { return record({{"event", "stop"}}); }
  FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
  FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, title_changed)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override { return copy_out(widen(title), out); }
  FAKE_NOT_USED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  FAKE_NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
  FAKE_NOT_USED(OpenDevToolsWindow)
  FAKE_EVENT_NOT_USED(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  FAKE_NOT_USED(get_ContainsFullScreenElement, BOOL*)
  FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource_requested)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  FAKE_EVENT_NOT_USED(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  // ICoreWebView2_2
  FAKE_EVENT_NOT_USED(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  FAKE_NOT_USED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  FAKE_EVENT_NOT_USED(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  FAKE_NOT_USED(get_CookieManager, ICoreWebView2CookieManager**)
  FAKE_NOT_USED(get_Environment, ICoreWebView2Environment**)
  // ICoreWebView2_3
  FAKE_NOT_USED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
  FAKE_NOT_USED(Resume)
  FAKE_NOT_USED(get_IsSuspended, BOOL*)
  FAKE_NOT_USED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
  FAKE_NOT_USED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  // ICoreWebView2_4
  FAKE_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created)
  FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting)
  // ICoreWebView2_5 to _11
  FAKE_EVENT_NOT_USED(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
  FAKE_NOT_USED(OpenTaskManagerWindow)
  FAKE_NOT_USED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*)
  FAKE_EVENT_NOT_USED(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
  FAKE_NOT_USED(get_IsMuted, BOOL*)
  FAKE_NOT_USED(put_IsMuted, BOOL)
  FAKE_EVENT_NOT_USED(IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
  FAKE_NOT_USED(get_IsDocumentPlayingAudio, BOOL*)
  FAKE_EVENT_NOT_USED(IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
  FAKE_NOT_USED(get_IsDefaultDownloadDialogOpen, BOOL*)
  FAKE_NOT_USED(OpenDefaultDownloadDialog)
  FAKE_NOT_USED(CloseDefaultDownloadDialog)
  FAKE_NOT_USED(get_DefaultDownloadDialogCornerAlignment, COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
  FAKE_NOT_USED(put_DefaultDownloadDialogCornerAlignment, COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
  FAKE_NOT_USED(get_DefaultDownloadDialogMargin, POINT*)
  FAKE_NOT_USED(put_DefaultDownloadDialogMargin, POINT)
  FAKE_EVENT_NOT_USED(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler)
  FAKE_NOT_USED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
                ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  FAKE_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, context_menu)

  const int number;
  const int environment;
  bool closed = false;
  // The committed top document, and how many there have been.
  std::string source = "about:blank";
  std::string title = "about:blank";
  int commits = 0;
  UINT64 last_navigation = 0;  // the top's latest NavigationStarting
  Controller* controller = nullptr;  // which holds the view
  Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  Event<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Event<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  Event<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  Event<ICoreWebView2ProcessFailedEventHandler> process_failed;
  Event<ICoreWebView2WebMessageReceivedEventHandler> message;
  Event<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Event<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  Event<ICoreWebView2FrameCreatedEventHandler> frame_created;
  Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Event<ICoreWebView2DownloadStartingEventHandler> download_starting;
  Event<ICoreWebView2DocumentTitleChangedEventHandler> title_changed;
  Event<ICoreWebView2ContextMenuRequestedEventHandler> context_menu;

 private:
  Ref<Settings> settings_;
  std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  int scripts_ = 0;
};

// The controller has no newer interface (Controller2 and later answer
// E_NOINTERFACE), as on a runtime that predates them.
class Controller final : public Object<ICoreWebView2Controller> {
 public:
  explicit Controller(Ref<View> view) : Object({&IID_ICoreWebView2Controller}), view_(std::move(view)) {}
  ~Controller() override {
    if (view_->controller == this) view_->controller = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return put_bool(visible, visible_); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible != FALSE;
    return view_->record({{"event", "visible"}, {"visible", visible_}});
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return put_value(bounds, bounds_); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    return view_->record({{"event", "bounds"}, {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override { return put_value(factor, zoom); }
  // Raises ZoomFactorChanged at once, the harder case for a handler.
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    const HRESULT recorded = view_->record({{"event", "zoom"}, {"factor", factor}});
    if (factor != zoom) zoom = factor, zoom_changed.raise(this, nullptr);
    return recorded;
  }
  FAKE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler, zoom_changed)
  FAKE_NOT_USED(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    return view_->record({{"event", "focus"}, {"reason", int(reason)}});
  }
  FAKE_EVENT_NOT_USED(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  FAKE_EVENT_NOT_USED(GotFocus, ICoreWebView2FocusChangedEventHandler)
  FAKE_EVENT_NOT_USED(LostFocus, ICoreWebView2FocusChangedEventHandler)
  FAKE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, key_pressed)
  FAKE_NOT_USED(get_ParentWindow, HWND*)
  FAKE_NOT_USED(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return view_->record({{"event", "parent_moved"}});
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (view_->closed) return view_->record({{"event", "close"}});
    view_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override { return put_ref(out, view_); }

  double zoom = 1.0;
  Event<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed;
  Event<ICoreWebView2AcceleratorKeyPressedEventHandler> key_pressed;

 private:
  Ref<View> view_;
  bool visible_ = true;
  RECT bounds_{};
};

class Environment final : public Object<ICoreWebView2Environment9> {
 public:
  Environment(int number, std::string version)
      : Object({&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
                &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
                &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9}),
        number_(number), version_(std::move(version)) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new Response(content, status, text(reason), text(headers));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return copy_out(widen(version_), version);
  }
  FAKE_EVENT_NOT_USED(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)
  FAKE_NOT_USED(CreateWebResourceRequest, LPCWSTR, LPCWSTR, IStream*, LPCWSTR, ICoreWebView2WebResourceRequest**)
  FAKE_NOT_USED(CreateCoreWebView2CompositionController, HWND,
                ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)
  FAKE_NOT_USED(CreateCoreWebView2PointerInfo, ICoreWebView2PointerInfo**)
  FAKE_NOT_USED(GetAutomationProviderForWindow, HWND, IUnknown**)
  FAKE_EVENT_NOT_USED(BrowserProcessExited, ICoreWebView2BrowserProcessExitedEventHandler)
  FAKE_NOT_USED(CreatePrintSettings, ICoreWebView2PrintSettings**)
  FAKE_NOT_USED(get_UserDataFolder, LPWSTR*)
  FAKE_EVENT_NOT_USED(ProcessInfosChanged, ICoreWebView2ProcessInfosChangedEventHandler)
  FAKE_NOT_USED(GetProcessInfos, ICoreWebView2ProcessInfoCollection**)
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                  ICoreWebView2ContextMenuItem** out) override {
    return put_ref(out, make<MenuItem>("", text(label), kind));
  }

 private:
  int number_;
  std::string version_;
};

// The process's fake runtime: every view made, every frame, and what a
// test has asked of the next creations.
struct Runtime {
  std::vector<Ref<View>> views;
  std::map<int, Ref<Frame>> frames;
  int environments = 0;
  UINT64 navigations = 0;
  // Controller creations still to fail.
  int failing_controllers = 0;
  std::vector<Ref<DownloadOperation>> downloads;
};
Runtime& runtime();

}  // namespace zorvo::fake_webview2
