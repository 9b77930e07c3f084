"""The built desktop program as a user meets it, in a desktop session of its own."""

import base64
import http.server
import io
import json
import os
import signal
import struct
import subprocess
import threading
import time
import unittest
import urllib.request
import wave

from program_settings import default_settings
from status_notifier import TrayWatcher
from vantrel_webdriver import ProgramSession, WebDriverError

PROGRAM = os.environ["VANTREL_DESKTOP_PROGRAM"]
SEED_FRAME = os.environ["VANTREL_E2E_SEED_FRAME"]
HERE = os.path.dirname(os.path.abspath(__file__))
KEEP_EXIT_CODE = os.path.join(HERE, "keep-exit-code")
KNOWN_TEXT_WINDOW = os.path.join(HERE, "known_text_window.py")


def eventually(check, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.2)


def own_environment(name, ephemeral_secrets=True, **settings):
    """The session's environment with a data root of the test's own, holding `settings` (the
    defaults otherwise), and secrets in memory unless the test needs them across processes."""
    root = os.path.join(os.environ["VANTREL_SESSION_ROOT"], name)
    os.makedirs(root, mode=0o700)
    if settings:
        values = default_settings(**settings)
        with open(os.path.join(root, "settings.json"), "w") as file:
            json.dump(values, file)
    env = dict(os.environ, VANTREL_DATA_ROOT=root, VANTREL_EXIT_CODE_FILE=os.path.join(root, "exit-code"))
    if ephemeral_secrets:
        env["VANTREL_EPHEMERAL_SECRETS"] = "1"
    return env


def exit_code_of(env):
    """The program's exit code once it has ended by itself (through keep-exit-code), else None."""
    path = env["VANTREL_EXIT_CODE_FILE"]
    if not eventually(lambda: os.path.exists(path)):
        return None
    with open(path) as written:
        return int(written.read().strip())


def end_program(session, env):
    """Ends the driver's session and whatever of the test's own program is left after a failure
    (the driver ends only the wrapper it started)."""
    if session:
        session.close()
    for pid in programs_of_this_session("VANTREL_DATA_ROOT=" + env["VANTREL_DATA_ROOT"]):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# Keeps every event the program sends to the page, beside the page's own handling of it.
RECORD_EVENTS = """
const received = window.__vantrelReceiveEvent;
window.__e2eEvents = [];
window.__vantrelReceiveEvent = (name, payload) => {
  window.__e2eEvents.push([name, payload]);
  if (typeof received === 'function') received(name, payload);
};
"""


# A 1×1 PNG.
TINY_PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")


class AnsweringServer:
    """An HTTP server on 127.0.0.1 that answers every GET with TINY_PNG and notes the paths asked."""

    def __init__(self):
        asked = self._asked = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                asked.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(TINY_PNG)))
                self.end_headers()
                self.wfile.write(TINY_PNG)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self._server.server_address[1]}{path}"

    def paths(self):
        return list(self._asked)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()


# Loads arguments[0] into an image and answers how it ended with the policy violations the page
# reported meanwhile ([blocked URI, directive]); the violation may come after the error.
REFUSED_IMAGE = """
const url = arguments[0];
const done = arguments[arguments.length - 1];
const violations = [];
let outcome = null;
const finish = () => { if (outcome !== null && violations.length > 0) done({outcome, violations}); };
document.addEventListener('securitypolicyviolation', (e) => {
  violations.push([e.blockedURI, e.effectiveDirective]);
  finish();
});
setTimeout(() => done({outcome, violations}), 20000);
const img = new Image();
img.onload = () => { outcome = 'loaded'; done({outcome, violations}); };
img.onerror = () => { outcome = 'refused'; finish(); };
img.src = url;
"""


def visible_main_windows():
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantrel$"], capture_output=True, text=True)
    return run.stdout.split()


def programs_of_this_session(marker=None):
    """Processes of this session's IPC scope (or with the `marker` variable) that run the desktop
    program or its OCR worker."""
    folder = os.path.dirname(os.path.realpath(PROGRAM))
    executables = {os.path.join(folder, "vantrel-desktop"), os.path.join(folder, "vantrel-ocr-worker")}
    marker = (marker or "VANTREL_IPC_SCOPE=" + os.environ["VANTREL_IPC_SCOPE"]).encode()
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
        # A scope of its own, so no other run of the program here takes this start's link.
        env["VANTREL_IPC_SCOPE"] = f"no-display-{os.getpid()}"
        run = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        self.assertTrue(run.stderr.startswith("Vantrel failed to start: no X display"), run.stderr)

    def test_a_second_program_on_the_same_data_root_refuses_to_start(self):
        env = own_environment("one-writer")
        session = ProgramSession(PROGRAM, env=env)
        try:
            session.wait_for("return document.readyState === 'complete' && document.title")
            self.assertTrue(session.invoke("get_runtime_contract_snapshot")["ok"])
            # Another IPC scope lets it past the hand-off to the first; the data root stops it.
            second = dict(env, VANTREL_IPC_SCOPE=f"second-writer-{os.getpid()}")
            run = subprocess.run([PROGRAM], env=second, capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(run.stderr.splitlines()[-1],
                             "Vantrel failed to start: archive in use by another program: " + env["VANTREL_DATA_ROOT"])
            self.assertTrue(session.invoke("get_runtime_contract_snapshot")["ok"], "the first goes on")
        finally:
            end_program(session, env)

    def test_the_window_shows_the_embedded_ui_and_answers_through_the_bridge(self):
        env = own_environment("window")
        session = ProgramSession(PROGRAM, env=env)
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
            # A bound command answers from the program's state.
            pause = session.invoke("get_timed_pause_state")
            self.assertEqual(pause, {"ok": True, "value": {"active": False, "pausedAtUnix": None,
                                                           "resumesAtUnix": None, "corruptedFailClosed": False}})
            # Navigation away from the program's own page is refused.
            session.execute("location.href = 'https://example.invalid/';")
            session.wait_for("return document.readyState === 'complete'")
            self.assertTrue(session.execute("return location.href").startswith("vantrel-ui://localhost/"))
            # An image from another origin is refused by the page's policy: the server on this
            # machine answers with an image (as the control shows), and is never asked.
            with AnsweringServer() as server:
                direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with direct.open(server.url("/control.png"), timeout=30) as control:
                    self.assertEqual(control.read(), TINY_PNG)
                url = server.url("/x.png")
                blocked = session.execute_async(REFUSED_IMAGE, url)
                self.assertEqual(blocked["outcome"], "refused")
                self.assertEqual(blocked["violations"], [[url, "img-src"]])
                self.assertEqual(server.paths(), ["/control.png"])
            # A second start in the same scope hands its link to this instance and ends at once;
            # the quick note opens here.
            session.execute(RECORD_EVENTS)
            second = subprocess.run([PROGRAM, "--quick-note"], capture_output=True, text=True, timeout=60, env=env)
            self.assertEqual((second.returncode, second.stderr), (0, ""))
            self.assertEqual(session.wait_for("return window.__e2eEvents.filter(e => e[0] === 'vantrel://open-modal')"
                                              ".map(e => e[1].modal)"), ["note"])
        finally:
            end_program(session, env)

    def test_the_tray_shows_the_state_toggles_the_window_and_quits(self):
        watcher = TrayWatcher()
        env = own_environment("tray")
        session = ProgramSession(KEEP_EXIT_CODE, env=env)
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

            def close_hides():
                # The window manager's close key; pressed again should a loaded machine lose it.
                subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"],
                               check=False)
                return eventually(lambda: not visible_main_windows(), timeout=10)

            self.assertTrue(any(close_hides() for _ in range(5)), "closing did not hide the window")
            self.assertEqual(session.execute("return 1 + 1"), 2, "the program ended")
            tray.middle_click()
            self.assertTrue(eventually(visible_main_windows), "the middle click did not show the window")

            tray.click("Quit Vantrel")
            self.assertEqual(exit_code_of(env), 0)
            self.assertEqual(eventually(lambda: not programs_of_this_session(), timeout=30), True,
                             programs_of_this_session())
        finally:
            end_program(session, env)
            watcher.close()

    def test_a_wholly_covered_window_hides_its_page_until_part_of_it_shows(self):
        env = own_environment("covered")
        session = ProgramSession(PROGRAM, env=env)
        cover = subprocess.Popen(["/usr/bin/python3", KNOWN_TEXT_WINDOW, "Cover", "In front"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            session.wait_for("return document.readyState === 'complete'")
            program_window = eventually(visible_main_windows)[0]
            cover_window = eventually(lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Cover$"], capture_output=True, text=True
            ).stdout.split())[0]
            width, height = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                           check=True).stdout.split()

            def cover_with(*size):
                subprocess.run(["xdotool", "windowactivate", "--sync", cover_window, "windowmove", cover_window, "0", "0",
                                "windowsize", cover_window, *size], check=True)

            visibility = "return document.visibilityState"
            cover_with(width, height)
            self.assertEqual(session.wait_for(f"{visibility} === 'hidden' && 'hidden'", timeout=30), "hidden")
            # Part of the window showing is enough for the page to count as seen.
            cover_with("200", "200")
            self.assertEqual(session.wait_for(f"{visibility} === 'visible' && 'visible'", timeout=30), "visible")
            cover_with(width, height)
            session.wait_for(f"{visibility} === 'hidden'", timeout=30)
            # Brought to the front again, the page shows and has the keyboard.
            subprocess.run(["xdotool", "windowactivate", "--sync", program_window], check=True)
            self.assertTrue(session.wait_for(f"{visibility} === 'visible' && document.hasFocus()", timeout=30))
        finally:
            cover.kill()
            cover.wait()
            end_program(session, env)

    def test_a_stored_frame_loads_through_the_frame_scheme_only_while_unlocked(self):
        # The seed and the program share the archive's key through the session's keyring.
        env = own_environment("stored-frame", ephemeral_secrets=False)
        seeded = subprocess.run([SEED_FRAME], capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(seeded.returncode, 0, seeded.stderr)
        name, width, height = seeded.stdout.split()
        size = [int(width), int(height)]
        frame = f"vantrel-frame://localhost/1/{name}"
        session = ProgramSession(KEEP_EXIT_CODE, env=env)
        try:
            session.wait_for("return document.readyState === 'complete'")
            # One thumbnail to cache at most, none if the page's own timeline has cached it first.
            self.assertIn(session.invoke("prefetch_thumbnails", {"filenames": [name, name, "missing.webp"]}),
                          ({"ok": True, "value": 0}, {"ok": True, "value": 1}))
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
            self.assertEqual(exit_code_of(env), 0)
        finally:
            end_program(session, env)

    def test_a_timed_pause_through_the_bridge_pauses_recording_and_is_written(self):
        env = own_environment("timed-pause")
        session = ProgramSession(PROGRAM, env=env)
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
            with open(os.path.join(env["VANTREL_DATA_ROOT"], "timed_pause.json"), encoding="utf-8") as f:
                stored = json.load(f)
            self.assertEqual(
                (stored["paused_at_unix"], stored["resumes_at_unix"]),
                (started["value"]["pausedAtUnix"], started["value"]["resumesAtUnix"]),
            )
        finally:
            end_program(session, env)

    def test_a_window_in_front_is_captured_read_and_found_by_its_words(self):
        # The road of one frame: capture, admission, encoding, the archive, the OCR worker and the
        # full-text search, from a window of known text to a hit the page can show.
        env = own_environment("capture")
        viewer = subprocess.Popen(["/usr/bin/python3", KNOWN_TEXT_WINDOW, "Known Text", "Quarterly zeppelin review",
                                   "Marzipan budget 4721"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        viewer_program = "exe:" + os.path.basename(os.path.realpath(f"/proc/{viewer.pid}/exe")).lower()
        session = None
        try:
            found = eventually(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Known Text$"],
                                                      capture_output=True, text=True).stdout.split())
            self.assertTrue(found, "the window of known text did not appear")
            session = ProgramSession(KEEP_EXIT_CODE, env=env)
            session.wait_for("return document.readyState === 'complete' && typeof window.__vantrelReceiveEvent === 'function'")
            session.execute(RECORD_EVENTS)
            # Nothing is recorded before onboarding; the user finishes it through the page.
            onboarded = session.invoke("set_onboarding_complete", {"complete": True})
            self.assertTrue(onboarded["ok"] and onboarded["value"]["onboardingComplete"], onboarded)
            # The program's own window is never recorded: the known text goes in front.
            subprocess.run(["xdotool", "windowactivate", "--sync", found[0]], check=True)
            captured = session.wait_for(
                "return window.__e2eEvents.filter(e => e[0] === 'vantrel://frame-captured').map(e => e[1].filename)",
                timeout=120)
            size = session.load_image(f"vantrel-frame://localhost/1/{captured[0]}")
            self.assertIsNotNone(size, "the captured frame did not load")
            self.assertGreater(size[0], 0)
            # The worker reads it, in a child process the program owns; then its words find it. A
            # frame taken before the raised window repainted holds no text; the repaint, too soon
            # after it and alike in layout, is stored once the finer change test applies (60 s).
            session.wait_for("return window.__e2eEvents.some(e => e[0] === 'vantrel://ocr-indexed')", timeout=180)

            def search_word():
                found = session.invoke("search_timeline", {"query": "zeppelin", "mode": "exact", "limit": 20,
                                                           "filter": None})
                self.assertTrue(found["ok"], found)
                if found["value"]["hits"]:
                    return found
                time.sleep(1)  # paced: one search a second
                return None

            search = eventually(search_word, timeout=180)
            self.assertTrue(search, "the recognised word found no frame")
            hits = search["value"]["hits"]
            captured = session.execute(
                "return window.__e2eEvents.filter(e => e[0] === 'vantrel://frame-captured').map(e => e[1].filename)")
            self.assertIn(hits[0]["filename"], captured)
            self.assertTrue(hits[0]["highlightRegions"], hits[0])
            self.assertTrue(all("zeppelin" in region["text"].lower() for region in hits[0]["highlightRegions"]), hits[0])
            frames = {frame["filename"]: frame for frame in search["value"]["matchingFrames"]}
            self.assertEqual(frames[hits[0]["filename"]]["bundleId"], viewer_program)
            self.assertIsNotNone(session.load_image(f"vantrel-frame://localhost/1/{hits[0]['filename']}"))
            try:
                session.invoke("quit_app")
            except WebDriverError:
                pass  # the answer may not outlive the window
            self.assertEqual(exit_code_of(env), 0)
            self.assertEqual(eventually(lambda: not programs_of_this_session(), timeout=30), True,
                             "a program or worker of this session is still running")
        finally:
            end_program(session, env)
            viewer.kill()
            viewer.wait()

    def test_an_unreadable_archive_is_retried_repaired_and_the_history_reset_through_the_bridge(self):
        env = own_environment("recovery")
        with open(os.path.join(env["VANTREL_DATA_ROOT"], "vantrel.db"), "wb") as unreadable:
            unreadable.write(os.urandom(8192))
        session = ProgramSession(PROGRAM, env=env)
        try:
            session.wait_for("return document.readyState === 'complete'")
            snapshot = session.invoke("get_runtime_contract_snapshot")["value"]
            self.assertEqual(snapshot["databaseRecoveryMode"], "stableAuthorityLoss")
            self.assertEqual(session.invoke("retry_open_archive"),
                             {"ok": False, "error": "archive master key lookup failed closed (Missing)"})
            self.assertEqual(session.invoke("repair_and_reset_archive", {"confirmation": "RESET!"}),
                             {"ok": False, "error": "Type RESET to quarantine the unreadable archive and start a "
                                                    "fresh Timeline."})
            repaired = session.invoke("repair_and_reset_archive", {"confirmation": " RESET "})
            self.assertTrue(repaired["ok"], repaired)
            self.assertIsNone(repaired["value"]["databaseRecoveryMode"])
            self.assertTrue(any(name.startswith("vantrel-recovery-") for name in os.listdir(env["VANTREL_DATA_ROOT"])))
            retried = session.invoke("retry_open_archive")
            self.assertTrue(retried["ok"], retried)
            self.assertEqual(session.invoke("execute_app_lock_nuclear_reset", {"confirmation": "delete"}),
                             {"ok": False, "error": "Type DELETE in all capitals to confirm erasing your Timeline."})
            reset = session.invoke("execute_app_lock_nuclear_reset", {"confirmation": " DELETE "})
            self.assertTrue(reset["ok"], reset)
            self.assertFalse(any(name.startswith("vantrel-recovery-") for name in os.listdir(env["VANTREL_DATA_ROOT"])))
            self.assertEqual(session.invoke("preview_backup_count"), {"ok": True, "value": 0})
        finally:
            end_program(session, env)

    def test_labels_notes_moments_and_search_answer_from_the_archive(self):
        env = own_environment("archive")
        session = ProgramSession(PROGRAM, env=env)
        try:
            session.wait_for("return document.readyState === 'complete'")
            self.assertEqual(session.invoke("create_label", {"name": "  ", "color": "#ff0000"}),
                             {"ok": False, "error": "invalid query or input: label name cannot be empty"})
            label = session.invoke("create_label", {"name": "Work", "color": "#ff0000"})
            self.assertTrue(label["ok"], label)
            self.assertEqual(session.invoke("list_labels", {"filter": None}),
                             {"ok": True, "value": [{"id": label["value"], "name": "Work", "color": "#ff0000",
                                                     "frameCount": 0}]})
            note = session.invoke("save_text_note", {"filename": "  ", "text": "an idea"})
            self.assertTrue(note["ok"], note)
            notes = session.invoke("list_notes")
            self.assertEqual([(n["id"], n["filename"], n["text"]) for n in notes["value"]],
                             [(note["value"], "", "an idea")])
            self.assertEqual(session.invoke("delete_note", {"noteId": 424242}), {"ok": True, "value": True})
            self.assertEqual(session.invoke("delete_snapshot", {"filename": "missing.webp"}),
                             {"ok": True, "value": False})
            self.assertEqual(session.invoke("get_frame_ocr_text", {"filename": "missing.webp"}),
                             {"ok": True, "value": None})
            self.assertEqual(session.invoke("preview_backup_count"), {"ok": True, "value": 0})
            self.assertEqual(
                session.invoke("list_timeline_window", {"offset": 7, "limit": 50, "filter": None, "tail": True}),
                {"ok": True, "value": {"totalCount": 0, "windowStart": 0, "frames": []}})
            self.assertEqual(
                session.invoke("search_timeline", {"query": "in", "mode": "EXACT", "limit": 20, "filter": None}),
                {"ok": False, "error": "archive error during semantic operation: invalid query or input: "
                                       "search query must be at least 3 characters"})
            self.assertEqual(
                session.invoke("search_timeline", {"query": "   ", "mode": "exact", "limit": 20, "filter": None}),
                {"ok": True, "value": {"hits": [], "matchingFrames": [], "smartExactFallback": False}})
        finally:
            end_program(session, env)

    def test_a_picker_opens_over_the_window_and_answers_once_the_user_closes_it(self):
        env = own_environment("picker")
        session = ProgramSession(PROGRAM, env=env)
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
            end_program(session, env)


    def test_a_frame_is_copied_and_saved_as_an_image_links_are_refused_and_models_are_listed(self):
        env = own_environment("frame-image", ephemeral_secrets=False)
        seeded = subprocess.run([SEED_FRAME], capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(seeded.returncode, 0, seeded.stderr)
        name, width, height = seeded.stdout.split()
        session = ProgramSession(PROGRAM, env=env)
        try:
            session.wait_for("return document.readyState === 'complete' && document.title")
            self.assertEqual(session.invoke("copy_frame_image", {"filename": name}), {"ok": True, "value": None})
            copied = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], capture_output=True,
                                    timeout=30)
            self.assertEqual(copied.returncode, 0, copied.stderr)
            self.assertEqual(png_size(copied.stdout), (int(width), int(height)))
            self.assertEqual(session.invoke("copy_frame_image", {"filename": "1700000001_gone.webp"}),
                             {"ok": False, "error": "Moment image not found"})

            # The save dialog opens over the window; the user types a name and the PNG is written.
            target = os.path.join(env["VANTREL_DATA_ROOT"], "exports", "saved.jpg")
            os.makedirs(os.path.dirname(target))
            session.execute(
                "window.__saved = null;"
                "window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify("
                "{command: 'save_frame_image_as', args: {filename: arguments[0]}})).then((r) => { window.__saved = r; });",
                name)
            dialog = wait_for_window("^Save Image As$")
            subprocess.run(["xdotool", "windowactivate", "--sync", dialog], check=True, timeout=30)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True, timeout=30)
            subprocess.run(["xdotool", "type", "--delay", "20", target], check=True, timeout=60)
            subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)
            self.assertEqual(json.loads(session.wait_for("return window.__saved")), {"ok": True, "value": target})
            with open(target, "rb") as saved:
                self.assertEqual(png_size(saved.read()), (int(width), int(height)), "a .jpg name gets PNG data")

            for url in ("http://www.vantrel.example/", "https://elsewhere.example/", "https://evil.www.vantrel.example/",
                        "https://user@www.vantrel.example/"):
                self.assertEqual(session.invoke("open_external_link", {"url": url}),
                                 {"ok": False, "error": "Blocked disallowed external URL"}, url)

            models = session.invoke("list_speech_models_status")
            self.assertTrue(models["ok"], models)
            self.assertEqual(len(models["value"]), 4)
            self.assertFalse(any(model["installed"] for model in models["value"]), models)
            self.assertEqual(session.invoke("remove_speech_model", {"modelId": "parakeet-ultra"}),
                             {"ok": True, "value": None})
            self.assertFalse(session.invoke("remove_speech_model", {"modelId": "../parakeet-ultra"})["ok"])
        finally:
            end_program(session, env)

    def test_a_voice_note_is_recorded_stopped_and_played_back_as_wav(self):
        env = own_environment("voice")
        # The session has no sound card: ALSA's null device is the microphone, giving silence.
        home = os.path.join(env["VANTREL_DATA_ROOT"], "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as config:
            config.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        env["HOME"] = home
        session = ProgramSession(PROGRAM, env=env)
        try:
            session.wait_for("return document.readyState === 'complete' && document.title")
            self.assertEqual(session.invoke("start_voice_recording"), {"ok": True, "value": None})
            time.sleep(1.5)  # the length of the recording, not a wait for the program
            stopped = session.invoke("stop_voice_recording", {"filename": None})
            self.assertTrue(stopped["ok"], stopped)
            note = stopped["value"]
            self.assertRegex(note["audioFilename"], r"^voice_[0-9a-f-]{36}\.vtaudio$")
            self.assertGreater(note["durationSecs"], 0)
            played = session.invoke("read_voice_note_wav_data_uri", {"noteId": note["noteId"]})
            self.assertTrue(played["ok"], played)
            prefix = "data:audio/wav;base64,"
            self.assertTrue(played["value"].startswith(prefix))
            with wave.open(io.BytesIO(base64.b64decode(played["value"][len(prefix):], validate=True))) as audio:
                self.assertEqual((audio.getnchannels(), audio.getsampwidth(), audio.getframerate()), (1, 2, 16000))
                self.assertGreater(audio.getnframes(), 0)
            text_note = session.invoke("save_text_note", {"filename": "", "text": "typed"})
            self.assertEqual(session.invoke("read_voice_note_wav_data_uri", {"noteId": text_note["value"]}),
                             {"ok": False, "error": "Note does not contain voice audio"})
        finally:
            end_program(session, env)


def png_size(data):
    """The width and height of PNG data, or None when it is not PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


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
