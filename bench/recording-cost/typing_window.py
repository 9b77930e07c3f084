"""A window that is typed into: a new made-up word every second, the newest 42 shown in rows,
black on white. Each word is written to LOG as "unix_seconds word" once it is on screen.
SIGUSR1 stops the typing (the window stays as it is).

    typing_window.py TITLE LOG X Y WIDTH HEIGHT
"""

import random
import signal
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SHOWN = 42
PER_ROW = 3
CONSONANTS = "bdfgklmnprstvz"
VOWELS = "aeiou"


def made_up_words(seed):
    """Distinct eight-letter words of four consonant-vowel syllables, none a dictionary word."""
    rng = random.Random(seed)
    seen = set()
    while True:
        word = "".join(rng.choice(CONSONANTS) + rng.choice(VOWELS) for _ in range(4))
        if word not in seen:
            seen.add(word)
            yield word


title, log_path = sys.argv[1], sys.argv[2]
x, y, width, height = (int(v) for v in sys.argv[3:7])
window = Gtk.Window(title=title)
window.set_default_size(width, height)
window.move(x, y)
label = Gtk.Label(xalign=0, yalign=0)
box = Gtk.EventBox()
box.override_background_color(Gtk.StateFlags.NORMAL, Gdk.RGBA(1, 1, 1, 1))
box.add(label)
window.add(box)
window.connect("destroy", Gtk.main_quit)

words = made_up_words(52)
shown = []
log = open(log_path, "a", buffering=1)
typing = True


def type_word():
    if not typing:
        return False
    word = next(words)
    shown.append(word)
    del shown[:-SHOWN]
    rows = [" ".join(shown[i:i + PER_ROW]) for i in range(0, len(shown), PER_ROW)]
    label.set_markup("\n".join(f'<span font="DejaVu Sans 26" foreground="black">{row}</span>' for row in rows))
    # Logged after the redraw, which runs at a higher priority than this idle call.
    GLib.idle_add(lambda: log.write(f"{time.time():.3f} {word}\n") and False, priority=GLib.PRIORITY_LOW)
    return True


def stop_typing():
    global typing
    typing = False
    return GLib.SOURCE_REMOVE


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, stop_typing)
window.show_all()
GLib.timeout_add(1000, type_word)
Gtk.main()
