"""Serves a folder over HTTP/1.0 on 127.0.0.1 as serve_directory.py does, but a file named
NAME.gz, NAME.zst or NAME.br goes out as NAME's body in that Content-Encoding, as
text/html, for the compressed rows of bench/fetch_stream.sh.

    python3 serve_coded.py PORT FOLDER
"""
import functools
import http.server
import os
import shutil
import socketserver
import sys

CODINGS = {".gz": "gzip", ".zst": "zstd", ".br": "br"}


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        path = self.translate_path(self.path)
        coding = CODINGS.get(os.path.splitext(path)[1])
        if coding is None or not os.path.isfile(path):
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Encoding", coding)
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as body:
            shutil.copyfileobj(body, self.wfile, 1 << 20)

    def log_message(self, *args):
        pass


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    handler = functools.partial(Handler, directory=folder)
    with Server(("127.0.0.1", port), handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
