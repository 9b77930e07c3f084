"""The window on a screen smaller than the size it asks for: it opens inside the screen, centred,
with the whole timeline in view, also without a window manager to shrink it."""

import os
import subprocess
import unittest

from test_desktop_program import PROGRAM, end_program, eventually, own_environment, visible_main_windows
from vantrel_webdriver import ProgramSession

# The page's lowest part: the filmstrip band must end inside the window.
BAND_BOTTOM = ("const band = document.querySelector('.vx-filmstrip-viewport');"
               "return band ? [band.getBoundingClientRect().bottom, window.innerHeight] : null;")


def screen_size():
    width, height = os.environ.get("VANTREL_SESSION_SCREEN", "1920x1080").split("x")
    return int(width), int(height)


def window_frame(window):
    """The window with the window manager's frame around it, as x, y, width, height. (xdotool's
    geometry counts the frame's offset twice, so the position comes from xwininfo.)"""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, check=True).stdout
    values = {key.strip(): value.strip() for key, _, value in (line.partition(":") for line in info.splitlines())}
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    width, height = int(values["Width"]), int(values["Height"])
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    left, right, top, bottom = (int(n) for n in extents.split("=")[1].split(",")) if "=" in extents else (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


class SmallScreen(unittest.TestCase):
    def test_the_window_opens_inside_the_screen_with_the_timeline_in_view(self):
        env = own_environment("small-screen", onboardingComplete=True, guidedTourCompleted=True)
        session = ProgramSession(PROGRAM, env=env)
        try:
            session.wait_for("return document.readyState === 'complete'")
            band = session.wait_for(BAND_BOTTOM)
            window = eventually(visible_main_windows)[0]
            x, y, width, height = window_frame(window)
            screen_width, screen_height = screen_size()
            self.assertLessEqual(x + width, screen_width, (x, y, width, height))
            self.assertLessEqual(y + height, screen_height, (x, y, width, height))
            self.assertGreaterEqual(min(x, y), 0, (x, y, width, height))
            # Centred across the screen's width; the height may lose a panel's share.
            self.assertLessEqual(abs(x - (screen_width - width) // 2), 2, (x, width))
            self.assertLessEqual(band[0], band[1], "the filmstrip ends below the window")
        finally:
            end_program(session, env)


if __name__ == "__main__":
    unittest.main()
