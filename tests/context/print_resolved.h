// Readable failure messages for comparisons of resolved grant tables.
#pragma once

#include <ostream>

#include "oracle/grant_resolution.h"

namespace zorvo::context {

inline void PrintTo(const ResolvedEntry& entry, std::ostream* out) {
  *out << (entry.context == CallContext::local ? "local" : "remote");
  if (entry.context == CallContext::remote) *out << " " << entry.scheme << "://" << entry.host << ":" << entry.port;
  *out << " windows[";
  for (std::string_view window : entry.windows) *out << " " << window;
  *out << " ] webviews[";
  for (std::string_view webview : entry.webviews) *out << " " << webview;
  *out << " ]";
  if (entry.scope) *out << " scope " << *entry.scope;
}

inline void PrintTo(const ResolvedScope& scope, std::ostream* out) {
  *out << "allow[";
  for (std::string_view value : scope.allow) *out << " " << value;
  *out << " ] deny[";
  for (std::string_view value : scope.deny) *out << " " << value;
  *out << " ]";
}

}  // namespace zorvo::context
