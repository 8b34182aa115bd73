/*
 * Keeps each shell window's page state and the table of labels. WindowPage credits the shell's own
 * loads, holds scripts until a top-level commit, and sends a refused commit back to the last load.
 * WindowRegistry holds a label from reserve until release or forget.
 */
#include "shell/window_registry.h"

#include <utility>

namespace zorvo::shell {

using platform::NavigationFrame;
using platform::NavigationVerdict;

platform::NavigationRequest WindowPage::credited(platform::NavigationRequest request) const {
  // A subframe never counts, and once loading_ is cleared on commit, nothing further is credited
  // until the next reload or refusal.
  request.by_shell = request.frame != NavigationFrame::sub && !loading_.empty() && request.target == loading_;
  return request;
}

platform::NavigationAnswer WindowPage::answer(platform::Window& window, const platform::NavigationRequest& request,
                                              NavigationVerdict verdict) {
  // Uncommitted requests and non-top frames get their verdict unchanged and touch no state.
  if (!request.committed || request.frame != NavigationFrame::top) return {verdict, {}};
  loading_.clear();
  if (verdict == NavigationVerdict::refuse) {
    committed_ = false;
    // Where the engine cannot go back, the shell's own last load: a blank
    // page of the engine's own would be refused in its turn.
    if (request.target == last_load_) return {verdict, {}};
    // Re-arming loading_ lets credited() mark the fallback load as the shell's own.
    loading_ = last_load_;
    return {verdict, last_load_};
  }
  if (!committed_) {
    committed_ = true;
    // std::exchange empties the queue before running it, so no script runs twice; run_script
    // results are discarded.
    for (const std::string& script : std::exchange(waiting_, {})) (void)window.run_script(script);
  }
  return {verdict, {}};
}

Status WindowPage::evaluate_script(platform::Window& window, std::string_view script) {
  if (committed_) return window.run_script(script);
  // A queued script reports success now; a failure when it runs later is not seen by the caller.
  waiting_.emplace_back(script);
  return Status::success();
}

void WindowPage::reload(std::string replacement) {
  committed_ = false;
  loading_ = replacement;
  last_load_ = std::move(replacement);
}

Status WindowRegistry::reserve(std::string_view label, std::string start) {
  if (windows_.contains(label)) return Error{"a window labelled " + std::string(label) + " exists already"};
  windows_.emplace(std::string(label), Entry{nullptr, WindowPage(std::move(start))});
  return Status::success();
}

void WindowRegistry::created(platform::Window& window) {
  if (auto found = windows_.find(window.label()); found != windows_.end()) found->second.window = &window;
}

void WindowRegistry::release(std::string_view label) {
  // Only an entry with no window yet is freed, so a late creation failure cannot drop a live
  // window.
  if (auto found = windows_.find(label); found != windows_.end() && found->second.window == nullptr)
    windows_.erase(found);
}

void WindowRegistry::forget(const platform::Window& window) {
  // The pointer must match, so a stale window cannot erase a successor under the same label.
  if (auto found = windows_.find(window.label()); found != windows_.end() && found->second.window == &window)
    windows_.erase(found);
}

platform::Window* WindowRegistry::find(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.window;
}

WindowPage* WindowRegistry::page(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second.page;
}

}  // namespace zorvo::shell
