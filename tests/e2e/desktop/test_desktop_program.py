"""The built desktop program as a user meets it, in a desktop session of its own."""

import os
import subprocess
import unittest

from vantrel_webdriver import ProgramSession

PROGRAM = os.environ["VANTREL_DESKTOP_PROGRAM"]


class DesktopProgram(unittest.TestCase):
    def test_without_a_display_start_up_fails_with_one_line(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        self.assertTrue(run.stderr.startswith("Vantrel failed to start: no X display"), run.stderr)

    def test_the_window_shows_the_embedded_ui_and_answers_through_the_bridge(self):
        session = ProgramSession(PROGRAM)
        try:
            self.assertEqual(session.wait_for("return document.readyState === 'complete' && document.title"), "Vantrel")
            self.assertTrue(session.execute("return location.href").startswith("vantrel-ui://localhost/"))
            reply = session.invoke("no_such_command")
            self.assertFalse(reply["ok"])
            self.assertIn("no_such_command", reply["error"])
            # A declared command reads its arguments and answers from the catalogue.
            self.assertEqual(
                session.invoke("start_timed_pause"),
                {"ok": False, "error": "invalid args `minutes` for command `start_timed_pause`: "
                                       "command start_timed_pause missing required key minutes"})
            # A bound command answers from the program's state, one still without a body says so.
            pause = session.invoke("get_timed_pause_state")
            self.assertEqual(pause, {"ok": True, "value": {"active": False, "pausedAtUnix": None,
                                                           "resumesAtUnix": None, "corruptedFailClosed": False}})
            self.assertEqual(session.invoke("list_notes"),
                             {"ok": False, "error": "command list_notes is not available in this build"})
            # Navigation away from the program's own page is refused.
            session.execute("location.href = 'https://example.invalid/';")
            session.wait_for("return document.readyState === 'complete'")
            self.assertTrue(session.execute("return location.href").startswith("vantrel-ui://localhost/"))
            # An image from another origin is refused by the page's policy.
            blocked = session.execute_async(
                "const done = arguments[0]; const img = new Image();"
                "img.onload = () => done('loaded'); img.onerror = () => done('refused');"
                "img.src = 'https://example.invalid/x.png';"
            )
            self.assertEqual(blocked, "refused")
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
