// GLib ownership and errors, one way for every Linux backend file: an owning
// pointer for GObject references that g_autoptr cannot hold (members,
// return values), and a GError turned into the program's Error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <glib-object.h>

#include "base/result.h"

namespace zorvo::freedesktop {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// "what: message" (or the message alone), freeing the error; `what` alone
// when there is none.
inline Error glib_error(std::string_view what, GError* error) {
  std::string text(what);
  if (error != nullptr) {
    if (!text.empty()) text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return Error{std::move(text)};
}

}  // namespace zorvo::freedesktop
