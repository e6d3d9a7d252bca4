"""Serves a folder over HTTP/1.0 on 127.0.0.1, one thread a connection, until killed.

    python3 serve_directory.py PORT FOLDER

Python's http.server without its HTTPServer class, which asks the resolver for the
address's name when it binds: nothing here looks a name up.
"""
import functools
import http.server
import socketserver
import sys


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    with Server(("127.0.0.1", port), handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
