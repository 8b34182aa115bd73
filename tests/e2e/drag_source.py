#!/usr/bin/python3
"""A window that offers one link to drag, as a browser's address bar does.

    drag_source.py URL X Y

Shows a button at X, Y (screen coordinates) whose drag carries URL as
text/uri-list and text/plain, and prints "ready" once the window is mapped.
"""

import sys

import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    url, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    window = Gtk.Window(title="drag source")
    window.set_default_size(160, 80)
    window.move(x, y)
    button = Gtk.Button(label="drag me")
    button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
    button.drag_source_add_uri_targets()
    button.drag_source_add_text_targets()

    def data_get(widget, context, data, info, time):
        if data.get_target().name() == "text/uri-list":
            data.set_uris([url])
        else:
            data.set_text(url, -1)

    button.connect("drag-data-get", data_get)
    window.add(button)
    window.connect("map-event", lambda *a: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
