"""A loopback web server for tests.

Serves a folder. Besides plain files:
  GET  /hang...           never answers
  GET  /status/<code>     answers that status with a short HTML body
  GET  /redirect?to=<p>   answers 302 to <p>
  GET  /slow/<path>       the file at <path>, 16 bytes every 200 ms (a slow download)
  GET  /unsized/<path>    the file at <path> without a Content-Length: its end is
                          told only by closing the connection
  POST <path>             stores the request body in <folder>/posted-body.txt and
                          the User-Agent in <folder>/posted-agent.txt, then answers
                          the file at <path> like a GET would

Prints the chosen port on its first line, then serves until killed.
"""
import functools
import http.server
import os
import sys
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def _send(self, code, body, headers=()):
        data = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        parsed = urllib.parse.urlparse(self.path)
        if parsed.path.startswith("/hang"):
            time.sleep(3600)
            return
        if parsed.path.startswith("/status/"):
            code = int(parsed.path[len("/status/"):])
            self._send(code, "<html><body><h1>status %d page</h1></body></html>" % code)
            return
        if parsed.path.startswith("/slow/"):
            self._send_slowly(parsed.path[len("/slow"):])
            return
        if parsed.path.startswith("/unsized/"):
            self._send_unsized(parsed.path[len("/unsized"):])
            return
        if parsed.path == "/redirect":
            target = urllib.parse.parse_qs(parsed.query).get("to", ["/"])[0]
            self._send(302, "moved", [("Location", target)])
            return
        super().do_GET()

    def _file_data(self, path):
        """The bytes of the file at `path`, or None after answering 404."""
        file = os.path.join(self.directory, urllib.parse.unquote(path).lstrip("/"))
        if not os.path.isfile(file):
            self._send(404, "not here")
            return None
        with open(file, "rb") as f:
            return f.read()

    def _send_slowly(self, path):
        data = self._file_data(path)
        if data is None:
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            for start in range(0, len(data), 16):
                self.wfile.write(data[start:start + 16])
                self.wfile.flush()
                time.sleep(0.2)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped the download

    def _send_unsized(self, path):
        data = self._file_data(path)
        if data is None:
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped the download

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        folder = self.directory
        with open(os.path.join(folder, "posted-body.txt"), "wb") as f:
            f.write(body)
        with open(os.path.join(folder, "posted-agent.txt"), "w") as f:
            f.write(self.headers.get("User-Agent", ""))
        self.do_GET()

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
