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

    def wait_for(self, script, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(script)
            time.sleep(0.2)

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
