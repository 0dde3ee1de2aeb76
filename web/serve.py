#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 with the headers it needs: the two cross-origin
isolation headers, without which a browser gives the page no SharedArrayBuffer.
Usage: serve.py FOLDER [PORT]"""
import functools
import http.server
import sys


class handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".bin": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8080
    serve = functools.partial(handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), serve) as server:
        print(f"serving {sys.argv[1]} on http://127.0.0.1:{server.server_address[1]}/", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
