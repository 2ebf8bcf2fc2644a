#!/usr/bin/env python3
"""A web site that demands a client certificate, for the browser log-in test.

usage: client_auth_server.py CONFIG.json

It speaks TLS 1.3 only, so that a client signing with an RSA key must use
RSA-PSS, and requires a client certificate issued by the given CA. Every
request of an authenticated connection is recorded; the page links an image
whose request shows that the browser received and read the page.

Configuration (JSON object):
  listen       [address, port]
  certificate  PEM file: server certificate followed by the CA certificates sent
  key          PEM file: its private key
  client_ca    PEM file: the CA that issues the accepted client certificates
  record       directory: request N is written to N.json as
               {"path": ..., "tls": ..., "client_cert": base64 of the DER}
  ready        file written once the server listens
  marker       text the page carries
"""

import base64
import http.server
import json
import os
import socket
import ssl
import sys
import threading

# The client's signature goes to the signing service and back during the
# handshake: leave it time.
HANDSHAKE_SECONDS = 60


def tls_context(config):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.maximum_version = ssl.TLSVersion.TLSv1_3
    context.load_cert_chain(config["certificate"], config["key"])
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(config["client_ca"])
    return context


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    def write(self, entry):
        with self.lock:
            self.count += 1
            path = os.path.join(self.directory, "%d.json" % self.count)
        # Written whole, then renamed: a reader never sees half a record.
        with open(path + ".tmp", "w") as out:
            json.dump(entry, out)
        os.rename(path + ".tmp", path)


def handler_class(config, recorder):
    page = ("<!DOCTYPE html><html><head><title>%s</title></head><body>"
            "<p>%s</p><img src=\"/seen.png\" alt=\"\"></body></html>"
            % (config["marker"], config["marker"])).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            recorder.write({
                "path": self.path,
                "tls": self.connection.version(),
                "client_cert": base64.b64encode(
                    self.connection.getpeercert(binary_form=True)).decode(),
            })
            if self.path == "/":
                body, kind = page, "text/html; charset=utf-8"
            else:
                body, kind = b"", "image/png"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            sys.stderr.write("client_auth_server: " + (format % args) + "\n")

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, config, recorder):
        self.context = tls_context(config)
        address = (config["listen"][0], config["listen"][1])
        super().__init__(address, handler_class(config, recorder))

    # The handshake runs on the connection's own thread: a browser's
    # speculative connection that never completes must not hold up the rest.
    def finish_request(self, request, client_address):
        request.settimeout(HANDSHAKE_SECONDS)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            sys.stderr.write("client_auth_server: handshake: %s\n" % error)
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def shutdown_request(self, request):
        try:
            request.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        request.close()


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    server = Server(config, Recorder(config["record"]))
    with open(config["ready"], "w") as ready:
        ready.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
