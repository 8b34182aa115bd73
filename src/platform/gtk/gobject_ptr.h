// Owning pointer for a GObject reference, for members that g_autoptr cannot
// hold.
#pragma once

#include <memory>

#include <glib-object.h>

namespace zorvo::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace zorvo::gtk
