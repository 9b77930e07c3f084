"""A small W3C WebDriver client for WebKitWebDriver driving the program's own web view."""

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The key under which the protocol names an element of the page.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# The protocol's codes of the keys a test presses that type no text.
ENTER, ESCAPE, ARROW_LEFT = "\ue007", "\ue00c", "\ue012"


class WebDriverError(Exception):
    pass


class ProgramSession:
    """WebKitWebDriver started for one program run; the program runs with --automation."""

    def __init__(self, program, args=(), timeout=60, env=None):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env,
        )
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._call("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline:
                    self.driver.kill()
                    raise
                time.sleep(0.1)
        options = {"binary": program, "args": ["--automation", *args]}
        answer = self._call(
            "POST", "/session", {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}, timeout
        )
        self.session = answer["value"]["sessionId"]

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def command(self, method, path, body=None, timeout=60):
        return self._call(method, f"/session/{self.session}{path}", body, timeout)["value"]

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def invoke(self, command, args=None):
        """One command through the program's real bridge; the parsed reply."""
        reply = self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify({command: arguments[0], args: arguments[1]}))"
            ".then(done, (e) => done(JSON.stringify({transportError: String(e)})));",
            command,
            args or {},
        )
        return json.loads(reply)

    def load_image(self, uri):
        """Loads `uri` into a new image of the page: its natural size, or None when refused."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1]; const img = new Image();"
            "img.onload = () => done([img.naturalWidth, img.naturalHeight]); img.onerror = () => done(null);"
            "img.src = arguments[0];",
            uri,
        )

    def wait_for(self, script, *args, timeout=30):
        """The first truthy value of `script` (run with `args`) within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(script)
            time.sleep(0.2)

    # Input as a user gives it: through the driver's own pointer, keyboard and wheel.

    def click(self, element):
        self.command("POST", f"/element/{element[ELEMENT]}/click", {})

    def type_into(self, element, text):
        self.command("POST", f"/element/{element[ELEMENT]}/value", {"text": text})

    def perform(self, *sources):
        # Each source ends as it began (keys up, buttons up), so nothing is released afterwards:
        # the driver's release would undo a wheel's scroll with one of the opposite sign.
        self.command("POST", "/actions", {"actions": list(sources)})

    def press(self, *keys):
        """Presses each of `keys` in turn, to the focused element."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.perform({"type": "key", "id": "keyboard", "actions": actions})

    def wheel(self, element, delta_y):
        """One wheel turn of `delta_y` pixels over the middle of `element`."""
        self.perform({"type": "wheel", "id": "wheel", "actions": [
            {"type": "scroll", "x": 0, "y": 0, "deltaX": 0, "deltaY": delta_y, "origin": element}]})

    def point_at(self, element):
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": 0, "y": 0, "origin": element}]})

    def context_click(self, element):
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": 0, "y": 0, "origin": element},
            {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]})

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.session}")
        except Exception:  # the program may already have ended
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
