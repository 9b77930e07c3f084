"""The built desktop program in self-test mode, in a desktop session of its own: its page drives the
real commands and reports through the bridge, the trace shows how far it got, and the watchdog ends
a run whose report never arrives."""

import json
import os
import re
import subprocess
import unittest

PROGRAM = os.environ["VANTREL_DESKTOP_PROGRAM"]
FINISHED = ["initialized_native", "seeded_smoke_frame", "setup_entered", "live_runtime_started",
            "finish_smoke_e2e_invoked", "finish_smoke_e2e_exiting_0"]
MARKER_LINE = re.compile(r"\d+\.\d{3} ([a-z0-9_]+)")


def self_test_environment(name, **changes):
    """The session's environment switched into self-test mode on a data root, HOME and IPC scope
    of the run's own; `changes` (None removes a variable) applied last."""
    folder = os.path.join(os.environ["VANTREL_SESSION_ROOT"], name)
    os.makedirs(os.path.join(folder, "data-root"), mode=0o700)
    os.makedirs(os.path.join(folder, "home"), mode=0o700)
    env = dict(os.environ, VANTREL_DATA_ROOT=os.path.join(folder, "data-root"), VANTREL_EPHEMERAL_SECRETS="1",
               VANTREL_SMOKE_E2E_REPORT=os.path.join(folder, "out", "report.json"),
               VANTREL_IPC_SCOPE=f"{os.environ['VANTREL_IPC_SCOPE']}-{name}", HOME=os.path.join(folder, "home"),
               XDG_DATA_HOME=os.path.join(folder, "home", "data"), XDG_CONFIG_HOME=os.path.join(folder, "home", "config"))
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def start(env):
    return subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def finish(run, timeout=150):
    """The program's exit code and standard error once it has ended by itself; killed past `timeout`."""
    try:
        _, stderr = run.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        run.kill()
        _, stderr = run.communicate()
        return None, stderr
    return run.returncode, stderr


def markers_of(env):
    with open(os.path.join(env["VANTREL_DATA_ROOT"], "smoke-trace.log"), encoding="utf-8") as trace:
        lines = trace.read().split("\n")
    assert lines[-1] == "", "every line ends with a line feed"
    matches = [MARKER_LINE.fullmatch(line) for line in lines[:-1]]
    assert all(matches), lines
    return [m.group(1) for m in matches]


def tree(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, folders, files in os.walk(folder) for name in folders + files)


class SelfTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The run that waits for its watchdog starts first, so its 45 s pass while the other tests run
        # (its test comes last by name). A folder stands where its report goes: the page's finish
        # fails to write it and the program keeps running.
        cls.watchdog_env = self_test_environment("watchdog")
        os.makedirs(os.path.join(cls.watchdog_env["VANTREL_SMOKE_E2E_REPORT"], "occupied"))
        cls.watchdog_run = start(cls.watchdog_env)

    @classmethod
    def tearDownClass(cls):
        if cls.watchdog_run.poll() is None:
            cls.watchdog_run.kill()
        cls.watchdog_run.communicate()

    def test_a_finish_through_the_bridge_writes_the_report_and_ends_with_zero(self):
        env = self_test_environment("finish")
        code, stderr = finish(start(env))
        self.assertEqual(code, 0, stderr)
        with open(env["VANTREL_SMOKE_E2E_REPORT"], encoding="utf-8") as file:
            text = file.read()
        report = json.loads(text)
        self.assertEqual(text, json.dumps(report, indent=2, ensure_ascii=False), "two-space JSON, as the page sent it")
        self.assertIs(report["ok"], True, text)
        self.assertEqual((report["timelineCount"], report["searchHits"], report["runtimeErrors"]), (1, 1, []))
        self.assertIs(report["semanticModelReady"], True, "the program loaded the model it ships")
        self.assertTrue(report["backupSummary"].startswith("Exported 1 moment(s) to "), report["backupSummary"])
        self.assertEqual(markers_of(env), FINISHED)

    def test_a_start_that_is_not_isolated_is_refused_having_touched_nothing(self):
        cases = {
            "secrets-kept": {"VANTREL_EPHEMERAL_SECRETS": None},
            "default-root": {"VANTREL_DATA_ROOT": None},
        }
        for name, changes in cases.items():
            with self.subTest(name):
                env = self_test_environment(name, **changes)
                folder = os.path.dirname(env["HOME"])
                before = tree(folder)
                code, stderr = finish(start(env), timeout=60)
                self.assertEqual(code, 1, stderr)
                self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assertTrue(stderr.startswith("Vantrel failed to start: self-test mode needs "), stderr)
                self.assertEqual(tree(folder), before, "nothing was created or changed")

    def test_without_a_finish_the_watchdog_ends_the_run_with_two(self):
        code, stderr = finish(self.watchdog_run)
        self.assertEqual(code, 2, stderr)
        markers = markers_of(self.watchdog_env)
        self.assertEqual(markers[:5], FINISHED[:5], "the page's finish came, and could not write the report")
        self.assertEqual(markers[-1], "watchdog_timeout_45s_exiting_2")
        self.assertNotIn("finish_smoke_e2e_exiting_0", markers)
        first, last = (float(line.split()[0]) for line in self.trace_ends(self.watchdog_env))
        self.assertGreaterEqual(last - first, 45.0, "the watchdog waits 45 s from setup")

    @staticmethod
    def trace_ends(env):
        with open(os.path.join(env["VANTREL_DATA_ROOT"], "smoke-trace.log"), encoding="utf-8") as trace:
            lines = trace.read().splitlines()
        setup = next(line for line in lines if line.endswith(" live_runtime_started"))
        return setup, lines[-1]


if __name__ == "__main__":
    unittest.main(verbosity=2)
