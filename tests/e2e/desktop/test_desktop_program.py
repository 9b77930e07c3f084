"""The built desktop program as a user meets it, in a desktop session of its own."""

import json
import os
import subprocess
import tempfile
import time
import unittest
from unittest import mock

from vantrel_webdriver import ProgramSession

PROGRAM = os.environ["VANTREL_DESKTOP_PROGRAM"]


class DesktopProgram(unittest.TestCase):
    def test_without_a_display_start_up_fails_with_one_line(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # A scope of its own, so no other run of the program here takes this start's link.
        env["VANTREL_IPC_SCOPE"] = f"no-display-{os.getpid()}"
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
            # A second start in the same scope: this instance serves no links before its
            # runtime runs, so the hand-off fails and says so, never passing for a success.
            second = subprocess.run([PROGRAM, "--quick-note"], capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 1, second.stderr)
            self.assertTrue(second.stderr.startswith("Vantrel failed to start: IPC transport error: "), second.stderr)
        finally:
            session.close()

    def test_a_timed_pause_through_the_bridge_pauses_recording_and_is_written(self):
        # A data root of its own, so the pause outlives nothing but this run.
        data_root = tempfile.mkdtemp(dir=os.environ["VANTREL_SESSION_ROOT"])
        with mock.patch.dict(os.environ, {"VANTREL_DATA_ROOT": data_root}):
            session = ProgramSession(PROGRAM)
        try:
            session.wait_for("return document.readyState === 'complete'")
            self.assertTrue(session.invoke("set_onboarding_complete", {"complete": True})["ok"])
            before = session.invoke("get_runtime_contract_snapshot")["value"]
            self.assertNotEqual(before["recordingState"], "paused")
            started = session.invoke("start_timed_pause", {"minutes": 15})
            self.assertTrue(started["ok"], started)
            self.assertTrue(started["value"]["active"])
            self.assertEqual(started["value"]["resumesAtUnix"] - started["value"]["pausedAtUnix"], 900)
            after = session.invoke("get_runtime_contract_snapshot")["value"]
            self.assertEqual((after["recordingState"], after["recordingBlocker"]), ("paused", None))
            with open(os.path.join(data_root, "timed_pause.json"), encoding="utf-8") as f:
                stored = json.load(f)
            self.assertEqual(
                (stored["paused_at_unix"], stored["resumes_at_unix"]),
                (started["value"]["pausedAtUnix"], started["value"]["resumesAtUnix"]),
            )
        finally:
            session.close()

    def test_a_picker_opens_over_the_window_and_answers_once_the_user_closes_it(self):
        session = ProgramSession(PROGRAM)
        try:
            session.wait_for("return document.readyState === 'complete' && document.title")
            # The page's promise is kept, not awaited: the command answers only when the dialog does.
            session.execute(
                "window.__picked = null;"
                "window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify("
                "{command: 'pick_folder', args: {title: 'Pick a test folder'}})).then((r) => { window.__picked = r; });"
            )
            dialog = wait_for_window("^Pick a test folder$")
            main = wait_for_window("^Vantrel$")
            transient = subprocess.run(["xprop", "-id", dialog, "WM_TRANSIENT_FOR"], capture_output=True, text=True)
            self.assertEqual(int(transient.stdout.rsplit(" ", 1)[-1], 16), int(main), transient.stdout)
            self.assertIsNone(session.execute("return window.__picked"), "answered while the dialog is open")
            # The bridge still serves other commands meanwhile.
            self.assertTrue(session.invoke("get_timed_pause_state")["ok"])
            subprocess.run(["xdotool", "windowactivate", "--sync", dialog], check=True, timeout=30)
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=30)
            self.assertEqual(json.loads(session.wait_for("return window.__picked")), {"ok": True, "value": None})
        finally:
            session.close()



def wait_for_window(name, timeout=30):
    """The id of the first window whose title matches `name`, once it is mapped."""
    deadline = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
        if time.monotonic() > deadline:
            raise TimeoutError(name)
        time.sleep(0.2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
