"""The built desktop program as a user meets it, in a desktop session of its own."""

import os
import subprocess
import time
import unittest

from status_notifier import TrayWatcher
from vantrel_webdriver import ProgramSession, WebDriverError

PROGRAM = os.environ["VANTREL_DESKTOP_PROGRAM"]
SEED_FRAME = os.environ["VANTREL_E2E_SEED_FRAME"]
KEEP_EXIT_CODE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keep-exit-code")


def eventually(check, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.2)


def visible_main_windows():
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantrel$"], capture_output=True, text=True)
    return run.stdout.split()


def programs_of_this_session():
    """Processes of this session's IPC scope that run the desktop program or its OCR worker."""
    folder = os.path.dirname(os.path.realpath(PROGRAM))
    executables = {os.path.join(folder, "vantrel-desktop"), os.path.join(folder, "vantrel-ocr-worker")}
    marker = ("VANTREL_IPC_SCOPE=" + os.environ["VANTREL_IPC_SCOPE"]).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            executable = os.readlink(f"/proc/{pid}/exe").removesuffix(" (deleted)")
            with open(f"/proc/{pid}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
        except OSError:
            continue
        if executable in executables and marker in variables:
            found.append(int(pid))
    return found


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

    def test_the_tray_shows_the_state_toggles_the_window_and_quits(self):
        watcher = TrayWatcher()
        exit_code_file = os.path.join(os.environ["VANTREL_SESSION_ROOT"], "exit-code")
        session = ProgramSession(KEEP_EXIT_CODE, env=dict(os.environ, VANTREL_EXIT_CODE_FILE=exit_code_file))
        try:
            session.wait_for("return document.readyState === 'complete'")
            tray = watcher.wait_for_item()
            # Setup is not finished, so nothing records; the title stands in for the tooltip.
            self.assertEqual(tray.title(), "Vantrel \u2014 Paused")
            menu = tray.menu()
            self.assertEqual([(label, enabled) for _, label, enabled, _ in menu], [
                ("\u25cb Paused", False), ("Open Timeline", True), ("Resume Recording", True), ("Pause For", True),
                ("Quick Note", True), ("Check for Updates\u2026", True), ("Settings\u2026", True),
                ("Quit Vantrel", True)])
            self.assertEqual([label for _, label, _, _ in menu[3][3]],
                             ["Pause for 15 Minutes", "Pause for 30 Minutes", "Pause for 1 Hour", "Pause for 2 Hours"])

            # Closing the window hides it; the program stays in the tray, and a middle click brings it back.
            window = eventually(visible_main_windows)[0]
            subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"], check=True)
            self.assertTrue(eventually(lambda: not visible_main_windows()), "closing did not hide the window")
            self.assertEqual(session.execute("return 1 + 1"), 2, "the program ended")
            tray.middle_click()
            self.assertTrue(eventually(visible_main_windows), "the middle click did not show the window")

            tray.click("Quit Vantrel")
            self.assertTrue(eventually(lambda: os.path.exists(exit_code_file)), "the program did not end")
            with open(exit_code_file) as written:
                self.assertEqual(written.read().strip(), "0")
            self.assertEqual(eventually(lambda: not programs_of_this_session(), timeout=30), True,
                             programs_of_this_session())
        finally:
            session.close()
            watcher.close()

    def test_a_stored_frame_loads_through_the_frame_scheme_only_while_unlocked(self):
        seeded = subprocess.run([SEED_FRAME], capture_output=True, text=True, timeout=120)
        self.assertEqual(seeded.returncode, 0, seeded.stderr)
        name, width, height = seeded.stdout.split()
        size = [int(width), int(height)]
        frame = f"vantrel-frame://localhost/1/{name}"
        exit_code_file = os.path.join(os.environ["VANTREL_SESSION_ROOT"], "frame-test-exit-code")
        session = ProgramSession(KEEP_EXIT_CODE, env=dict(os.environ, VANTREL_EXIT_CODE_FILE=exit_code_file))
        try:
            session.wait_for("return document.readyState === 'complete'")
            self.assertEqual(session.invoke("prefetch_thumbnails", {"filenames": [name, name, "missing.webp"]}),
                             {"ok": True, "value": 1})
            thumbnail = session.load_image(f"vantrel-thumb://localhost/1/{name}")
            self.assertIsNotNone(thumbnail)
            self.assertLessEqual(thumbnail[0], 320)
            self.assertEqual(session.load_image(frame), size)
            self.assertIsNone(session.load_image(f"vantrel-frame://localhost/2/{name}"), "another archive's generation")
            self.assertIsNone(session.load_image("vantrel-frame://LOCALHOST/1/" + name), "a host in capitals")

            # With App Lock on, hiding the window locks the program: the frame it showed a moment ago
            # is refused, also by the web view's own cache, until the passcode unlocks it.
            self.assertEqual(session.invoke("enable_app_lock_passcode", {"passcode": "2468"}), {"ok": True, "value": None})
            self.assertEqual(session.invoke("hide_main_window"), {"ok": True, "value": None})
            self.assertTrue(eventually(lambda: not visible_main_windows()))
            self.assertIsNone(session.load_image(frame))
            unlocked = session.invoke("verify_app_lock_passcode", {"passcode": "2468"})
            self.assertTrue(unlocked["ok"] and unlocked["value"]["unlocked"], unlocked)
            self.assertEqual(session.load_image(frame), size)

            # The UI's quit ends the program with 0; its answer may not outlive the window.
            try:
                self.assertEqual(session.invoke("quit_app"), {"ok": True, "value": None})
            except WebDriverError:
                pass
            self.assertTrue(eventually(lambda: os.path.exists(exit_code_file)), "the program did not end")
            with open(exit_code_file) as written:
                self.assertEqual(written.read().strip(), "0")
        finally:
            session.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
