"""A local HTTPS server for the client tests.

Makes a throw-away CA and a server certificate for the given names in --dir, serves on a
free port of 127.0.0.1, prints that port on the first line of standard output, and exits on
its own after --lifetime seconds. Routes:
  /bytes/N         200 with N bytes and a Content-Length
  /chunked/N       200 with N bytes, chunked, no length given in advance
  /status/N        status N with the body "status N"
  /redirect?to=U   302 to U
  /stall           reads the request and never answers
  /stall-body      answers with a 1000-byte length, sends 10 bytes, then stalls
  /stall-headers   answers 200 with a 1000-byte length, then stalls before any body byte
  /echo...         200 with a JSON description of the request
"""
import argparse
import http.server
import json
import os
import ssl
import subprocess
import threading
import time
import urllib.parse


def make_certificates(folder, names):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Vantrel test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + names[0])
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + ",".join("DNS:" + n for n in names) + "\n")
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lifetime = 60
    served_folder = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.route()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_GET

    def send_body(self, status, body, content_type="application/octet-stream", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if parts[0] == "bytes":
            self.send_body(200, bytes(i % 251 for i in range(int(parts[1]))))
        elif parts[0] == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            remaining = int(parts[1])
            while remaining > 0:
                n = min(remaining, 7000)
                self.wfile.write(b"%x\r\n" % n + b"y" * n + b"\r\n")
                remaining -= n
            self.wfile.write(b"0\r\n\r\n")
        elif parts[0] == "status":
            code = int(parts[1])
            self.send_body(code, b"status %d" % code, "text/plain")
        elif parts[0] == "redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_body(302, b"moved", "text/plain", [("Location", target)])
        elif parts[0] == "stall":
            time.sleep(self.lifetime)
        elif parts[0] == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"z" * 10)
            self.wfile.flush()
            time.sleep(self.lifetime)
        elif parts[0] == "stall-headers":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(self.lifetime)
        elif parts[0] == "echo":
            description = {
                "method": self.command,
                "path": self.path,
                "host": self.headers.get("Host"),
                "content_type": self.headers.get("Content-Type"),
                "accept": self.headers.get("Accept"),
                "cache_control": self.headers.get("Cache-Control"),
                "user_agent": self.headers.get("User-Agent"),
                "content_length": self.headers.get("Content-Length"),
                "body": body.decode("latin-1"),
            }
            self.send_body(200, json.dumps(description).encode(), "application/json")
        elif self.served_folder and self.served_file(url.path):
            with open(self.served_file(url.path), "rb") as served:
                self.send_body(200, served.read())
        else:
            self.send_body(400, b"unknown route", "text/plain")

    def served_file(self, path):
        """The file under --serve that a path names, or None."""
        root = os.path.realpath(self.served_folder)
        candidate = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if candidate.startswith(root + os.sep) and os.path.isfile(candidate):
            return candidate
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--names", required=True, help="comma-separated DNS names")
    parser.add_argument("--lifetime", type=float, default=60)
    parser.add_argument("--serve", help="a folder whose files are served at their relative paths")
    args = parser.parse_args()
    Handler.served_folder = args.serve

    make_certificates(args.dir, args.names.split(","))
    Handler.lifetime = args.lifetime
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.dir, "server.pem"), os.path.join(args.dir, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
