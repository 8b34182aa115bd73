#!/usr/bin/python3
"""Another program on a real desktop: a window of its own that takes the
focus from Zorvo, or a stand-in browser that, when its one button is clicked,
opens a link through the desktop's default handler as a browser does.

    desktop_client.py TITLE                    a window titled TITLE
    desktop_client.py TITLE --open URI [--log FILE] [URL...]

With --open the window is one large button; a click launches URI's default
application with the display's launch context and the click's time, so the
handler starts with the startup id (X11) or activation token (Wayland) that
the desktop hands out for it. URLs given are appended to FILE first: they are
what the browser was asked to open.
"""

import argparse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("title")
    parser.add_argument("--open")
    parser.add_argument("--log")
    parser.add_argument("urls", nargs="*")
    args = parser.parse_intermixed_args()
    if args.log:
        with open(args.log, "a") as log:
            for url in args.urls:
                log.write(url + "\n")

    window = Gtk.Window(title=args.title)
    window.set_default_size(600, 400)
    window.connect("destroy", Gtk.main_quit)
    if args.open:
        button = Gtk.Button(label=args.open)

        def clicked(_):
            context = Gdk.Display.get_default().get_app_launch_context()
            context.set_timestamp(Gtk.get_current_event_time())
            # What the launch handed the handler, for the logs of a failed test.
            context.connect("launched", lambda _, info, data: print(
                "launched", info.get_id(), data.lookup_value("startup-notification-id", None), flush=True))
            Gio.AppInfo.launch_default_for_uri(args.open, context)

        button.connect("clicked", clicked)
        window.add(button)
    else:
        window.add(Gtk.Label(label=args.title))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
