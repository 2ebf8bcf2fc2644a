#!/usr/bin/env python3
"""Test signing service: a real TLS HTTP/1.1 server on loopback, for tests.

usage: signing_service.py CONFIG.json

It records every request byte for byte, answers from the script in the
configuration, and, when a status reply asks for it, signs the challenge of
the signature request with the private key of the certificate it names, so
that signatures made through the module verify.

Configuration (JSON object):
  listen       [address, port]           address defaults to 127.0.0.1
  certificate  PEM file: server certificate followed by the CA certificates sent
  key          PEM file: its private key
  tls          "1.2" (default) or "1.3": the only protocol version spoken
  silent       true: accept connections, never speak (not even TLS)
  never_accept true: connections never complete (the listen queue is kept
               full and nothing is accepted)
  reset_on_accept  true: accept connections and reset them at once (RST)
  handshake_alert  TLS alert the service ends every handshake with, after the
               client's hello: "handshake_failure", "internal_error", ...
  session_cache  false: no TLS session is ever resumed (no tickets, and the
               session IDs offered are never found); default true: session
               IDs and tickets, as most HTTPS servers have them
  phases       [{"connections": N, "certificate": ..., "key": ..., "tls": ...}]:
               the connections accepted are served by turns, the first N with
               the first phase's settings, and so on; past the last phase,
               with the settings above. Members left out are the ones above.
               Connections served with the same certificate, key and version
               share one session cache and one ticket key, whatever the phases
               between them: a certificate replaced and put back resumes the
               sessions made before
  record       directory: request N is written to N.req (raw bytes),
               N.sni (server name asked for), N.at (when it had arrived,
               in seconds of CLOCK_MONOTONIC) and N.resumed ("1" when its
               connection resumed a TLS session, "0" after a full handshake),
               N counting from 1
  ready        file written once the service listens
  keys         {"<certificate number>": "<private key PEM file>"}
  replies      {"post": [reply...], "status": [reply...], "other": [reply...]}
               "post": POST .../drivers/assinatura and .../v2/drivers/assinatura
               "status": GET .../drivers/assinatura/<id>; "other": the rest.
               Each list is consumed in order; past its end the service
               answers 500.

A reply (JSON object), all members optional:
  times      use this reply that many times (default 1)
  delay      seconds to wait before answering
  raw        text sent exactly as given, instead of a built reply
  status     HTTP status (default 200)
  headers    [[name, value], ...] sent after the standard headers
  json       value sent as the body (compact JSON)
  body       text sent as the body
  sign       status replies: add "desafioAssinado", the signature of the
             challenge of the request with this id; true, or {"saltlen": N}
             to override the PSS salt length
  fill       append that many bytes "x" to the body (Content-Length counts them)
  trickle    send the reply one byte at a time, this many seconds apart
  stream     after the reply, send data without end
  hold_open  after the reply, keep the connection open until the client
             closes it
  close      "abrupt": close without a TLS close_notify; "reset": reset the
             connection (RST) right after the reply
"""

import base64
import json
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

POST_PATH = re.compile(rb"^POST /lumavault-api/api/(v2/)?drivers/assinatura HTTP/1\.1\r\n")
STATUS_PATH = re.compile(rb"^GET /lumavault-api/api/drivers/assinatura/(-?\d+) HTTP/1\.1\r\n")
REASONS = {200: "OK", 201: "Created", 400: "Bad Request", 404: "Not Found",
           500: "Internal Server Error"}
HASHES = {"MD5": ("md5", 16), "SHA1": ("sha1", 20), "SHA2_224": ("sha224", 28),
          "SHA2_256": ("sha256", 32), "SHA2_384": ("sha384", 48), "SHA2_512": ("sha512", 64)}
# The longest digest OpenSSL's pkeyutl signs as one.
MAX_DIGEST_SIZE = 64


class Service:
    def __init__(self, config):
        self.config = config
        self.lock = threading.Lock()
        self.count = 0
        self.scripts = {kind: self._expand(replies)
                        for kind, replies in config.get("replies", {}).items()}
        self.requests_by_id = {}  # request id -> parsed signature request body
        self.last_request = None
        self.held = []  # connections kept open on purpose

    @staticmethod
    def _expand(replies):
        out = []
        for reply in replies:
            out.extend([reply] * int(reply.get("times", 1)))
        return out

    def next_reply(self, kind):
        with self.lock:
            script = self.scripts.get(kind, [])
            if script:
                return script.pop(0)
        return {"status": 500, "json": {"erro": "roteiro esgotado"}}

    def record(self, raw, server_name, resumed):
        arrived = time.monotonic()
        with self.lock:
            self.count += 1
            number = self.count
        directory = self.config["record"]
        # .req last: its presence tells the tests the rest is there.
        for suffix, data in ((".sni", (server_name or "").encode()),
                             (".at", repr(arrived).encode()),
                             (".resumed", b"1" if resumed else b"0"), (".req", raw)):
            path = os.path.join(directory, "%d%s" % (number, suffix))
            with open(path + ".tmp", "wb") as out:
                out.write(data)
            os.rename(path + ".tmp", path)


def read_request(conn):
    """Reads one request: headers, Content-Length bytes of body, and, after a
    body, whatever else the client sent with it (the module's signature
    request ends in a CR LF that Content-Length does not count). A request
    without a body ends at the empty line."""
    conn.settimeout(10)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    match = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.IGNORECASE)
    length = int(match.group(1)) if match else 0
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
        data += chunk
    if length == 0:
        return data
    # What follows the body arrives with it; the wait ends early once it
    # holds the CR LF the module sends.
    conn.settimeout(0.05)
    try:
        while not rest[length:].endswith(b"\r\n"):
            chunk = conn.recv(65536)
            if not chunk:
                break
            rest += chunk
            data += chunk
    except (socket.timeout, ssl.SSLError, OSError):
        pass
    return data


def sign(service, request_id, options):
    """Signs the challenge of the signature request request_id (or of the
    last one) with the key of its certificate, as the real service would."""
    request = service.requests_by_id.get(request_id, service.last_request)
    if request is None:
        return ""
    key = service.config.get("keys", {}).get(str(request.get("certificadoId")))
    if key is None:
        print("no key for certificate %r" % request.get("certificadoId"), file=sys.stderr)
        return ""
    data = base64.b64decode(request.get("desafio", ""))
    args = ["openssl", "pkeyutl", "-sign", "-inkey", key]
    padding = request.get("tipoPadding")
    if padding is None and len(data) > MAX_DIGEST_SIZE:
        # pkeyutl takes nothing longer than a digest for one, which the
        # DigestInfo of SHA-384 and SHA-512 are; rsautl pads and signs the
        # same way whatever the length.
        args = ["openssl", "rsautl", "-sign", "-inkey", key]
    elif padding is None:
        args += ["-pkeyopt", "rsa_padding_mode:pkcs1"]
    else:
        digest, size = HASHES.get(request.get("algoritmoHash"), HASHES["SHA1"])
        saltlen = size
        if isinstance(options, dict) and "saltlen" in options:
            saltlen = options["saltlen"]
        args += ["-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "digest:" + digest,
                 "-pkeyopt", "rsa_mgf1_md:" + digest, "-pkeyopt", "rsa_pss_saltlen:%s" % saltlen]
    with tempfile.NamedTemporaryFile() as infile:
        infile.write(data)
        infile.flush()
        result = subprocess.run(args + ["-in", infile.name], capture_output=True)
    if result.returncode != 0:
        print("openssl pkeyutl failed: %s" % result.stderr.decode(errors="replace"), file=sys.stderr)
        return ""
    return base64.b64encode(result.stdout).decode()


def build_reply(service, reply, kind, raw_request):
    if "raw" in reply:
        return reply["raw"].encode()
    body = b""
    if "json" in reply:
        value = reply["json"]
        if kind == "status" and reply.get("sign") and isinstance(value, dict):
            match = STATUS_PATH.match(raw_request)
            value = dict(value)
            value["desafioAssinado"] = sign(service, int(match.group(1)), reply["sign"])
        body = json.dumps(value, separators=(",", ":")).encode()
    elif "body" in reply:
        body = reply["body"].encode()
    body += b"x" * int(reply.get("fill", 0))
    status = int(reply.get("status", 200))
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status")),
             "Content-Type: application/json",
             "Content-Length: %d" % len(body),
             "Connection: close"]
    lines += ["%s: %s" % (name, value) for name, value in reply.get("headers", [])]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def remember(service, kind, raw_request, reply):
    """Keeps the signature request under the id the reply gives it."""
    if kind != "post":
        return
    try:
        request = json.loads(raw_request.partition(b"\r\n\r\n")[2])
    except ValueError:
        return
    with service.lock:
        service.last_request = request
        value = reply.get("json")
        if isinstance(value, dict) and isinstance(value.get("id"), int):
            service.requests_by_id[value["id"]] = request


def reset(sock):
    """Closes with an RST instead of an orderly FIN."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def wait_for_close(conn):
    conn.settimeout(None)
    try:
        while conn.recv(65536):
            pass
    except (ssl.SSLError, OSError):
        pass


def serve(service, context, raw_conn):
    # Replies and the close_notify after them go out at once, not held back
    # for the client's delayed acknowledgement.
    raw_conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        raw_conn.settimeout(10)
        conn = context.wrap_socket(raw_conn, server_side=True)
    except (ssl.SSLError, OSError):
        raw_conn.close()
        return
    try:
        raw_request = read_request(conn)
        if not raw_request:  # the client left without asking anything
            conn.close()
            return
        service.record(raw_request, getattr(conn, "server_name_asked", None), conn.session_reused)
        if POST_PATH.match(raw_request):
            kind = "post"
        elif STATUS_PATH.match(raw_request):
            kind = "status"
        else:
            kind = "other"
        reply = service.next_reply(kind)
        remember(service, kind, raw_request, reply)
        time.sleep(float(reply.get("delay", 0)))
        conn.settimeout(30)
        data = build_reply(service, reply, kind, raw_request)
        if "trickle" in reply:
            for i in range(len(data)):
                conn.sendall(data[i:i + 1])
                time.sleep(float(reply["trickle"]))
        else:
            conn.sendall(data)
        if reply.get("stream"):
            chunk = b"x" * 65536
            while True:
                conn.sendall(chunk)
        if reply.get("hold_open"):
            wait_for_close(conn)
        if reply.get("close") == "abrupt":
            conn.close()  # closing without unwrap() sends no close_notify
            return
        if reply.get("close") == "reset":
            reset(conn)
            return
        conn.settimeout(2)
        try:
            conn.unwrap().close()
        except (ssl.SSLError, OSError, ValueError):
            conn.close()
    except (ssl.SSLError, OSError):
        try:
            conn.close()
        except OSError:
            pass


def make_context(config, settings):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    version = ssl.TLSVersion.TLSv1_3 if settings.get("tls") == "1.3" else ssl.TLSVersion.TLSv1_2
    context.minimum_version = version
    context.maximum_version = version
    context.load_cert_chain(settings["certificate"], settings["key"])
    if not config.get("session_cache", True):
        context.options |= ssl.OP_NO_TICKET

    alert = config.get("handshake_alert")

    def remember_server_name(ssl_socket, server_name, _context):
        ssl_socket.server_name_asked = server_name
        if alert:
            return getattr(ssl, "ALERT_DESCRIPTION_" + alert.upper())
        return None

    context.sni_callback = remember_server_name
    return context


class Contexts:
    """The TLS context each accepted connection is served with."""

    def __init__(self, config):
        self.config = config
        self.phases = []
        for phase in config.get("phases", []):
            self.phases.extend([phase] * int(phase.get("connections", 1)))
        self.made = {}

    def settings(self, number):
        """The certificate, key and version of connection number (from 0)."""
        phase = self.phases[number] if number < len(self.phases) else {}
        return {name: phase.get(name, self.config.get(name))
                for name in ("certificate", "key", "tls")}

    def for_connection(self, number):
        settings = self.settings(number)
        # A context of its own for every connection has an empty session
        # cache: whatever session the client offers is not found.
        if not self.config.get("session_cache", True):
            return make_context(self.config, settings)
        key = (settings["certificate"], settings["key"], settings["tls"])
        if key not in self.made:
            self.made[key] = make_context(self.config, settings)
        return self.made[key]


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    service = Service(config)
    address, port = config["listen"]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address or "127.0.0.1", int(port)))
    if config.get("never_accept"):
        # A full listen queue makes the kernel drop further connection
        # attempts: the client's connect neither succeeds nor fails.
        listener.listen(0)
        for _ in range(4):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex((address or "127.0.0.1", int(port)))
            service.held.append(filler)
        time.sleep(0.2)
        with open(config["ready"], "w") as ready:
            ready.write(str(os.getpid()))
        while True:
            time.sleep(3600)
    listener.listen(16)
    contexts = None if config.get("silent") else Contexts(config)
    if contexts is not None:
        contexts.for_connection(0)  # a broken certificate stops the service here
    with open(config["ready"], "w") as ready:
        ready.write(str(os.getpid()))
    accepted = 0
    while True:
        conn, _ = listener.accept()
        if config.get("reset_on_accept"):
            reset(conn)
            continue
        if contexts is None:
            service.held.append(conn)
            continue
        context = contexts.for_connection(accepted)
        accepted += 1
        threading.Thread(target=serve, args=(service, context, conn), daemon=True).start()


if __name__ == "__main__":
    main()
