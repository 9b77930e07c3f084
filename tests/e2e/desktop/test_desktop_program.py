"""The built desktop program as a user meets it, in a desktop session of its own."""

import json
import os
import subprocess
import tempfile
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
            self.assertEqual(session.invoke("read_voice_note_wav_data_uri", {"noteId": 1}),
                             {"ok": False, "error": "command read_voice_note_wav_data_uri is not available in this build"})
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

    def test_labels_notes_moments_and_search_answer_from_the_archive(self):
        # A data root and an instance scope of its own: a program of another test that is still
        # ending must neither share this archive nor take this start over as a second instance.
        data_root = tempfile.mkdtemp(dir=os.environ["VANTREL_SESSION_ROOT"])
        scope = os.environ["VANTREL_IPC_SCOPE"] + "-archive"
        with mock.patch.dict(os.environ, {"VANTREL_DATA_ROOT": data_root, "VANTREL_IPC_SCOPE": scope}):
            session = ProgramSession(PROGRAM)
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
            session.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
