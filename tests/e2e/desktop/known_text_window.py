"""A window of known text for the program to capture: large black words on white, shown in
front until the process is ended.

    known_text_window.py TITLE LINE...
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, lines = sys.argv[1], sys.argv[2:]
window = Gtk.Window(title=title)
window.set_default_size(1400, 700)
window.move(0, 0)
label = Gtk.Label()
label.set_markup("\n".join(f'<span font="DejaVu Sans 64" foreground="black">{line}</span>' for line in lines))
box = Gtk.EventBox()
box.override_background_color(Gtk.StateFlags.NORMAL, Gdk.RGBA(1, 1, 1, 1))
box.add(label)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
