"""The web UI of the built program as a user drives it: clicks, keys, wheel and typed text through
WebKitWebDriver, each test on a seeded data root of its own."""

import json
import os
import subprocess
import time
import unittest

from status_notifier import TrayWatcher
from test_desktop_program import KEEP_EXIT_CODE, KNOWN_TEXT_WINDOW, RECORD_EVENTS, SEED_FRAME, end_program, own_environment
from vantrel_webdriver import ARROW_LEFT, ENTER, ESCAPE, ProgramSession, WebDriverError

WORD = "Marzipan"
SEEDED = 4
# A loaded machine may take long for a page change; nothing waits this long when things work.
WAIT = 90

# The first element matching `css` (inside `within`, an element or a selector) whose accessible
# name is `name` (or starts with it, when it ends in "*"): its aria-label, the text of what
# labels it, or its text.
LOOKUP = """
const lookup = (css, name, within) => {
  const root = within == null ? document : typeof within === 'string' ? document.querySelector(within) : within;
  if (!root) return null;
  const nameOf = (e) => {
    const label = e.getAttribute('aria-label');
    if (label) return label.trim();
    const by = e.getAttribute('aria-labelledby');
    if (by) return by.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim();
    return (e.textContent ?? '').trim();
  };
  return [...root.querySelectorAll(css)].find((e) => name == null || nameOf(e) === name
    || (name.endsWith('*') && nameOf(e).startsWith(name.slice(0, -1)))) ?? null;
};
"""
FIND = LOOKUP + "return lookup(...arguments);"
SHOWN = LOOKUP + "return lookup(...arguments) !== null;"

# A window's words and a search for what they mean that shares none of them.
MEANING_TITLE = "Automobile Invoice"
MEANING_LINES = ["Automobile invoice"]
PARAPHRASE = "car bill"

SELECTED = "return document.querySelector('.vx-filmstrip-cell.is-selected')?.getAttribute('data-frame-filename') ?? null"
CELLS = "return [...document.querySelectorAll('.vx-filmstrip-cell')].map((c) => c.getAttribute('data-frame-filename'))"
TOAST = "return document.querySelector('.vx-toast')?.textContent ?? null"
PILL = "return document.querySelector('.vx-status-pill .vx-status-text')?.textContent ?? null"


def seed(env):
    """The seeded frames' names, oldest first."""
    run = subprocess.run([SEED_FRAME, str(SEEDED), WORD], capture_output=True, text=True, timeout=120, env=env)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    return [line.split()[0] for line in run.stdout.splitlines()]


def settings_of(env):
    with open(os.path.join(env["VANTREL_DATA_ROOT"], "settings.json"), encoding="utf-8") as file:
        return json.load(file)


class DesktopUi(unittest.TestCase):
    def start(self, name, tray=False, **settings):
        """A program on a seeded data root of the test's own; the seed and the program share the
        archive's key through the session's keyring. With `tray`, a panel stands ready for the
        program's tray icon first (`self.tray`)."""
        if tray:
            self.tray = TrayWatcher()
            self.addCleanup(self.tray.close)
        self.env = own_environment(name, ephemeral_secrets=False, **settings)
        # The session has no sound card: ALSA's null device is the microphone and the speaker.
        home = os.path.join(self.env["VANTREL_DATA_ROOT"], "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as config:
            config.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        self.env["HOME"] = home
        self.frames = seed(self.env)
        self.session = ProgramSession(KEEP_EXIT_CODE, env=self.env)
        self.addCleanup(end_program, self.session, self.env)
        self.session.wait_for("return document.readyState === 'complete'", timeout=WAIT)

    def timeline(self, tray=False):
        """Starts where a returning user starts: onboarding and the tour done, all moments shown."""
        self.start(self.id().rsplit(".", 1)[-1], tray=tray, onboardingComplete=True, guidedTourCompleted=True)
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == SEEDED), self.frames)

    def find(self, css, name=None, within=None):
        """Waits for the element and answers it."""
        return self.again_while_stale(lambda: self.session.wait_for(FIND, css, name, within, timeout=WAIT))

    @staticmethod
    def again_while_stale(step):
        """`step`, again while the page replaces what it reaches (a re-rendered view) under it."""
        deadline = time.monotonic() + WAIT
        while True:
            try:
                return step()
            except WebDriverError as error:
                if "stale element" not in str(error) or time.monotonic() > deadline:
                    raise

    def gone(self, css, name=None, within=None):
        self.until(SHOWN, lambda shown: not shown, css, name, within)

    def until(self, script, accept, *args):
        """The value of `script` (run with `args`, or called when it is a function) once `accept`
        takes it."""
        return self.until_within(WAIT, script, accept, *args)

    def until_within(self, seconds, script, accept, *args):
        deadline = time.monotonic() + seconds
        while True:
            value = script() if callable(script) else self.session.execute(script, *args)
            if accept(value):
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"still {value!r}: {script}")
            time.sleep(0.2)

    def until_stored(self, accept):
        """The stored settings once `accept` takes them (they are written after the page's change)."""
        def stored():
            try:
                return settings_of(self.env)
            except (OSError, ValueError):
                return {}
        return self.until(stored, accept)

    def click(self, css, name=None, within=None):
        self.again_while_stale(lambda: self.session.click(self.find(css, name, within)))

    def filmstrip(self):
        return self.find(".vx-filmstrip-viewport")

    def select_newest_then_focus(self):
        self.assertEqual(self.until(SELECTED, lambda name: name is not None), self.frames[-1])
        self.session.execute("arguments[0].focus()", self.filmstrip())

    def open_context_menu(self):
        self.session.context_click(self.find(".vx-filmstrip-cell.is-selected"))
        return self.find('[role="menu"]', "Timeline moment actions")

    def test_the_timeline_shows_the_archive_and_arrows_and_a_wheel_notch_move_the_selection(self):
        self.timeline()
        snapshot = self.session.invoke("get_runtime_contract_snapshot")["value"]
        self.assertTrue(snapshot["onboardingComplete"])
        # The page works from the program's snapshot: no first-run welcome, the title names the
        # newest moment's application.
        self.assertFalse(self.session.execute(SHOWN, '[role="dialog"]', "Vantrel Setup", None))
        self.select_newest_then_focus()
        self.assertEqual(self.until("return document.querySelector('.vx-title-line2')?.textContent", bool), "E2E Ledger")
        # Every moment's thumbnail comes through the thumbnail scheme, decoded.
        thumbs = self.until(
            "return [...document.querySelectorAll('.vx-filmstrip-cell img')]"
            ".map((img) => [img.getAttribute('src'), img.complete && img.naturalWidth > 0])",
            lambda found: len(found) == SEEDED and all(loaded for _, loaded in found))
        self.assertEqual([src for src, _ in thumbs], [f"vantrel-thumb://localhost/1/{name}" for name in self.frames])

        self.session.press(ARROW_LEFT)
        self.until(SELECTED, lambda name: name == self.frames[-2])
        self.session.press(ARROW_LEFT)
        self.until(SELECTED, lambda name: name == self.frames[-3])
        # A wheel notch away from the user steps one moment back, one towards them one forward.
        self.session.wheel(self.filmstrip(), -40)
        self.until(SELECTED, lambda name: name == self.frames[-4])
        self.session.wheel(self.filmstrip(), 40)
        self.until(SELECTED, lambda name: name == self.frames[-3])
        slider = self.find('[role="slider"]', "Scrub Timeline")
        self.assertEqual(self.session.execute("return arguments[0].getAttribute('aria-valuenow')", slider), "1")

    def test_a_search_boxes_the_word_on_the_full_frame_steps_round_and_a_deleted_moment_leaves(self):
        self.timeline()
        field = self.find('input[type="search"]', "Search Timeline")
        self.session.click(field)
        self.session.type_into(field, WORD.lower())
        options = '[role="region"][aria-label="Search options"]'
        counter = "return document.querySelector(arguments[0])?.textContent ?? ''"
        newer, older = self.frames[3], self.frames[1]  # the seeded frames that show the word
        self.until(counter, lambda text: "1 of 2" in text, options)
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == 2), [older, newer])
        self.until(SELECTED, lambda name: name == newer)

        # The full frame comes through the frame scheme; the word's box sits where its region
        # says, measured from the bottom left of the picture.
        frame = self.until(
            "const img = document.querySelector('.vx-player-img');"
            "return img && img.complete ? [img.getAttribute('src'), img.naturalWidth, img.naturalHeight] : null",
            lambda found: found is not None and found[0].endswith(newer))
        self.assertEqual(frame, [f"vantrel-frame://localhost/1/{newer}", 320, 180])
        box = self.until(
            "const img = document.querySelector('.vx-player-img').getBoundingClientRect();"
            "const boxes = [...document.querySelectorAll('.vx-highlight-box')].map((e) => e.getBoundingClientRect());"
            "return boxes.map((b) => [(b.left - img.left) / img.width, (b.top - img.top) / img.height,"
            " b.width / img.width, b.height / img.height]);",
            lambda boxes: len(boxes) == 1)[0]
        for measured, expected in zip(box, [0.25, 0.45, 0.3, 0.15]):
            self.assertAlmostEqual(measured, expected, delta=0.01, msg=box)

        # Enter steps to the older match, and past the last one round to the first.
        self.session.press(ENTER)
        self.until(counter, lambda text: "2 of 2" in text, options)
        self.until(SELECTED, lambda name: name == older)
        self.session.press(ENTER)
        self.until(counter, lambda text: "1 of 2" in text, options)
        self.until(SELECTED, lambda name: name == newer)

        # Escape ends the search: the whole timeline again, the match still selected.
        self.session.press(ESCAPE)
        self.gone(options)
        self.assertEqual(self.session.execute("return arguments[0].value", field), "")
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == SEEDED), self.frames)
        self.assertEqual(self.session.execute(SELECTED), newer)

        # Deleted through its menu and the confirmation, the moment leaves the filmstrip and the archive.
        menu = self.open_context_menu()
        self.click('[role="menuitem"]', "Delete Timeline Moment…", menu)
        dialog = self.find('[role="alertdialog"]', "Delete Timeline Moment?")
        self.gone(".vx-confirm-loading", None, dialog)
        self.click("button", "Delete", dialog)
        self.gone('[role="alertdialog"]', "Delete Timeline Moment?")
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == SEEDED - 1), [n for n in self.frames if n != newer])
        window = self.session.invoke("list_timeline_window", {"offset": 0, "limit": 10, "filter": None, "tail": True})
        self.assertEqual([f["filename"] for f in window["value"]["frames"]], [n for n in self.frames if n != newer])

    def test_a_recorded_window_is_found_by_meaning_with_words_it_does_not_show(self):
        shown = {word.lower() for line in MEANING_LINES for word in line.split()}
        self.assertFalse(shown & set(PARAPHRASE.split()), "the search shares no word with the window")
        self.start(self.id().rsplit(".", 1)[-1], onboardingComplete=True, guidedTourCompleted=True)
        self.session.execute(RECORD_EVENTS)
        viewer = subprocess.Popen(["/usr/bin/python3", KNOWN_TEXT_WINDOW, MEANING_TITLE, *MEANING_LINES],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(viewer.wait)
        self.addCleanup(viewer.kill)
        window = self.until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{MEANING_TITLE}$"],
                                                   capture_output=True, text=True).stdout.split(), bool)
        # The program's own window is never recorded: the window of known text goes in front.
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], check=True)

        # A frame is embedded before its indexed event, so a frame whose event came and whose
        # recognised text shows the words can be found by meaning. A frame taken before the window
        # repainted holds no text; the repaint is stored once the finer change test applies (60 s).
        def read_frames():
            indexed = self.session.execute(
                "return window.__e2eEvents.filter(e => e[0] === 'vantrel://ocr-indexed').map(e => e[1].snapshotId)")
            listed = self.session.invoke("list_timeline_window", {"offset": 0, "limit": 50, "filter": None, "tail": True})
            self.assertTrue(listed["ok"], listed)
            with_words = []
            for frame in listed["value"]["frames"]:
                if frame["id"] in indexed:
                    text = self.session.invoke("get_frame_ocr_text", {"filename": frame["filename"]})
                    self.assertTrue(text["ok"], text)
                    if shown <= set((text["value"] or "").lower().split()):
                        with_words.append(frame["filename"])
            return with_words

        deadline = time.monotonic() + 240
        while not (recorded := read_frames()) and time.monotonic() < deadline:
            time.sleep(1)  # paced: the frames are read through the bridge
        self.assertTrue(recorded, "no recorded frame shows the window's words")

        # The user asks in Meaning mode with other words and is shown that frame, and only frames
        # of that window (the seeded ones show other words).
        field = self.find('input[type="search"]', "Search Timeline")
        self.session.click(field)
        self.click('[role="radio"]', "Meaning")
        self.session.type_into(field, PARAPHRASE)
        options = '[role="region"][aria-label="Search options"]'
        self.until("return document.querySelector(arguments[0])?.textContent ?? ''",
                   lambda text: " of " in text, options)
        cells = self.until(CELLS, bool)
        self.assertTrue(set(cells) <= set(read_frames()), cells)
        self.assertIn(self.until(SELECTED, lambda name: name is not None), cells)
        self.assertEqual(self.session.execute("return document.querySelector('[role=\"radio\"][aria-checked=\"true\"]')"
                                              "?.textContent"), "Meaning")

    def test_labels_notes_a_timed_pause_and_an_exclusion_through_the_title_bar_and_the_menu(self):
        self.timeline(tray=True)
        self.select_newest_then_focus()
        moment = self.frames[-1]
        selected_cell = f'.vx-filmstrip-cell[data-frame-filename="{moment}"]'

        # A new label from the labels popover.
        self.click("button", "Labels", ".vx-titlebar")
        self.click("button", "New Label…", self.find('[role="dialog"]', "Labels"))
        editor = self.find('[role="dialog"]', "New Label")
        name = self.find("input", "Label name", editor)
        self.session.type_into(name, "Receipts")
        self.session.press(ENTER)
        self.until(TOAST, lambda text: text == "Created \u201cReceipts\u201d")
        self.gone('[role="dialog"]', "New Label")

        # The selected moment tagged through its menu's labels.
        menu = self.open_context_menu()
        self.session.point_at(self.find('[role="menuitem"]', "Labels", menu))
        self.click('[role="menuitemcheckbox"]', "Receipts", self.find('[role="menu"]', "Labels", menu))
        self.find(selected_cell + " .vx-label-badge")

        # A text note on it through the menu's editor.
        menu = self.open_context_menu()
        self.click('[role="menuitem"]', "Add Text Note*", menu)
        editor = self.find('[role="dialog"]', "New Note")
        self.session.type_into(self.find("textarea", "Note text", editor), "ask about the marzipan invoice")
        self.click("button", "Save Note", editor)
        self.until(TOAST, lambda text: text == "Note Saved")
        self.find(selected_cell + " .vx-note-badge")
        self.find(selected_cell + " .vx-label-badge")
        notes = self.session.invoke("list_notes")["value"]
        self.assertEqual([(n["filename"], n["text"]) for n in notes], [(moment, "ask about the marzipan invoice")])

        # The label narrows the timeline to its moment, and "All Labels" brings the rest back.
        self.click("button", "Labels", ".vx-titlebar")
        popover = '[role="dialog"][aria-label="Labels"]'
        self.click('[role="checkbox"]', "Receipts*", popover)
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == 1), [moment])
        self.click('[role="checkbox"]', "All Labels*", popover)
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == SEEDED), self.frames)
        self.session.press(ESCAPE)
        self.gone('[role="dialog"]', "Labels")

        # A pause of 15 minutes shows in the pill, and in the tray at once, until it is resumed.
        # The tray refreshes by itself only every 20 s, so a tray that follows within 10 s
        # followed the page's command.
        tray = self.tray.wait_for_item()

        def tray_shows():
            return tray.title(), tray.menu()[2][1]

        recording = ("Vantrel \u2014 Recording", "Pause Recording")
        self.assertEqual(self.until_within(10, tray_shows, lambda shown: shown == recording), recording)
        pill = self.find("button", "Recording controls", ".vx-titlebar")
        before = self.session.execute(PILL)
        self.session.click(pill)
        self.click("button", "15 min", self.find('[role="dialog"]', "Recording controls"))
        self.until(PILL, lambda text: text.startswith("Paused until "))
        pause = self.session.invoke("get_timed_pause_state")["value"]
        self.assertEqual((pause["active"], pause["resumesAtUnix"] - pause["pausedAtUnix"]), (True, 900))
        self.until_within(10, tray_shows,
                          lambda shown: shown[0].startswith("Vantrel \u2014 Paused until ") and shown[1] == "Resume Recording")
        self.session.click(pill)
        self.click("button", "Resume", self.find('[role="dialog"]', "Recording controls"))
        self.assertEqual(self.until(PILL, lambda text: not text.startswith("Paused")), before)
        self.assertFalse(self.session.invoke("get_timed_pause_state")["value"]["active"])
        self.until_within(10, tray_shows, lambda shown: shown == recording)

        # An application excluded for good, then recorded again.
        self.session.click(pill)
        self.click("button", "Exclude Apps…*", self.find('[role="dialog"]', "Recording controls"))
        popover = self.find('[role="dialog"]', "Exclude Apps")
        # Its row: the application's icon (here its initial, as it has none), then its name.
        row = self.session.execute("return arguments[0].closest('[role=\"checkbox\"]')",
                                   self.find(".vx-popover-main", "E2E Viewer", popover))
        self.session.click(row)
        self.until("return arguments[0].getAttribute('aria-checked')", lambda checked: checked == "true", row)
        self.assertEqual(settings_of(self.env)["permanentExclusions"], ["exe:e2e"])
        self.session.click(row)
        self.until("return arguments[0].getAttribute('aria-checked')", lambda checked: checked == "false", row)
        self.assertEqual(settings_of(self.env)["permanentExclusions"], [])
        self.session.press(ESCAPE)
        self.gone('[role="dialog"]', "Exclude Apps")

        # A voice note: recorded from the microphone while the counter runs, saved, played back.
        menu = self.open_context_menu()
        self.click('[role="menuitem"]', "Add Voice Note*", menu)
        editor = '[role="dialog"][aria-label="New Note"]'
        self.click("button", "Start Recording", editor)
        self.until("return document.querySelector('.vx-recording-pill')?.textContent ?? ''",
                   lambda text: text.startswith("Recording 0:0") and not text.endswith("0:00"))
        self.click("button", "Stop & Save", editor)
        self.until(TOAST, lambda text: text == "Voice Note Saved")
        # It plays to its end, and nothing says it could not. A short note may play between two
        # looks at the page, so the page notes each state its button takes.
        self.session.execute(
            "const editor = document.querySelector(arguments[0]); window.__e2ePreview = [];"
            "new MutationObserver(() => {"
            "  const label = editor.querySelector('.vx-saved-voice [aria-label$=\" preview\"]')?.getAttribute('aria-label');"
            "  if (label && window.__e2ePreview.at(-1) !== label) window.__e2ePreview.push(label);"
            "}).observe(editor, {subtree: true, childList: true, attributes: true});", editor)
        self.click("button", "Play preview", editor)
        self.until("return window.__e2ePreview", lambda seen: seen == ["Stop preview", "Play preview"])
        self.assertFalse(self.session.execute(SHOWN, '[role="alert"]', None, editor))
        self.click("button", "Done", editor)
        self.gone(editor)
        notes = self.session.invoke("list_notes")["value"]
        self.assertEqual([n["filename"] for n in notes if n["hasAudio"]], [moment], "one session, one voice note")

    def test_onboarding_the_tour_the_appearance_and_a_passcode_lock_locked_and_unlocked(self):
        self.start("first-run")
        setup = '[role="dialog"][aria-label="Vantrel Setup"]'
        for _ in range(3):
            self.click("button", "Continue", setup)
        self.click("button", "Open Vantrel", setup)
        self.gone(setup)
        # The tour follows, step by step, to its end.
        for _ in range(5):
            self.click("button", "Next", ".vx-tour-popover")
        self.assertEqual(self.session.execute("return document.querySelector('.vx-tour-popover').textContent.includes('6 of 6')"),
                         True)
        self.click("button", "Done", ".vx-tour-popover")
        self.gone(".vx-tour-popover")
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == SEEDED), self.frames)
        stored = self.until_stored(lambda stored: stored.get("guidedTourCompleted") is True)
        self.assertTrue(stored["onboardingComplete"])

        # The appearance: the page's theme and the stored setting follow the choice.
        self.click("button", "Settings and more", ".vx-titlebar")
        self.click('[role="menuitem"]', "Settings…*", '[role="menu"][aria-label="Settings and more"]')
        settings = '[role="dialog"][aria-label="Settings"]'
        theme = "return document.documentElement.getAttribute('data-theme')"
        for choice, attribute in (("Dark", "dark"), ("System", None), ("Light", "light")):
            self.click('[role="radio"]', choice, settings + ' [role="radiogroup"][aria-label="Appearance"]')
            self.until(theme, lambda value: value == attribute)
            self.until_stored(lambda stored: stored["appearance"] == choice.lower())

        # A passcode lock, then Lock Now: the lock screen hides the timeline until the passcode.
        self.click("button", "Privacy", settings + ' nav[aria-label="Settings sections"]')
        card = self.session.execute("return arguments[0].closest('.vx-card')",
                                    self.find("button", "Enable Passcode Lock", settings))
        self.session.type_into(self.find("input", "4-digit passcode", card), "3947")
        self.session.type_into(self.find("input", "Confirm passcode", card), "3947")
        self.session.click(self.find('input[type="checkbox"]', None, card))
        # The lock lives in the session's keyring, which the next test's program shares: it goes
        # again whatever happens here.
        self.addCleanup(self.session.invoke, "disable_app_lock", {"passcode": "3947"})
        self.click("button", "Enable Passcode Lock", card)
        self.until("return arguments[0].textContent", lambda text: "App Lock enabled." in text,
                   self.find('[role="status"]', None, settings))
        self.click("button", "Lock Now", settings)
        locked = '[role="dialog"][aria-label="Vantrel Locked"]'
        self.find(locked)
        self.gone(settings)
        self.until(CELLS, lambda cells: cells == [])
        self.assertTrue(self.session.invoke("get_runtime_contract_snapshot")["value"]["appLockLocked"])
        self.session.type_into(self.find("input", "4-digit passcode", locked), "3947")
        self.gone(locked)
        self.assertEqual(self.until(CELLS, lambda cells: len(cells) == SEEDED), self.frames)
        self.assertFalse(self.session.invoke("get_runtime_contract_snapshot")["value"]["appLockLocked"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
