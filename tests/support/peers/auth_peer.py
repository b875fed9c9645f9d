"""Challenge-answering HTTP/1.1 peer for the request library's authentication tests.

Usage: auth_peer.py MODE LOG
  ntlm       NTLM on a kept-alive connection: the type-3 message must come on the connection
             that got the type-2 challenge and carry user "reader" in domain "DIRU".
  negotiate  answers every request with a Negotiate challenge.
  stale      Digest whose every answered request is told its nonce went stale.
  proxy-ntlm answers as a proxy would that wants NTLM (407), for sheets asking for proxy
             credentials.
  proxy-basic a proxy that wants Basic credentials (reader, "open sesame"): plain requests
             are answered "proxied <target>"; CONNECT opens a tunnel to the target's port on
             this machine.
Prints its port on the first line, then serves until killed. Each request appends one line to
LOG: "<connection> <method> <path> <status> <authorization scheme or ->".
"""
import base64, http.server, itertools, os, select, socket, socketserver, struct, sys

MODE, LOG = sys.argv[1], sys.argv[2]
USER, DOMAIN = "reader", "DIRU"
connections = itertools.count(1)


def log(handler, status):
    scheme = (handler.headers.get("Authorization") or handler.headers.get("Proxy-Authorization") or "-").split(" ")[0]
    with open(LOG, "a") as out:
        out.write("%d %s %s %d %s\n" % (handler.connection_number, handler.command, handler.path, status, scheme))


def type2():
    flags = 0x00000001 | 0x00000200 | 0x00008000
    return b"NTLMSSP\0" + struct.pack("<IHHII", 2, 0, 0, 48, flags) + os.urandom(8) + b"\0" * 8 + struct.pack("<HHI", 0, 0, 48)


def type3_names(message):
    if not message.startswith(b"NTLMSSP\0") or struct.unpack_from("<I", message, 8)[0] != 3:
        return None
    def field(at):
        length, _, offset = struct.unpack_from("<HHI", message, at)
        return message[offset:offset + length]
    flags = struct.unpack_from("<I", message, 60)[0] if len(message) >= 64 else 0
    encoding = "utf-16-le" if flags & 1 else "latin-1"
    return field(28).decode(encoding), field(36).decode(encoding)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection_number = next(connections)
        self.challenged = False

    def log_message(self, *args):
        pass

    def reply(self, status, body, challenge=None, field="WWW-Authenticate"):
        body = body.encode()
        # Logged before the answer goes: a client that has it may read the line at once.
        log(self, status)
        self.send_response(status)
        if challenge:
            self.send_header(field, challenge)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        getattr(self, "answer_" + MODE.replace("-", "_"))(self.headers.get("Authorization") or "")

    do_POST = do_CONNECT = do_GET

    def answer_negotiate(self, authorization):
        self.reply(401, "denied", "Negotiate")

    def answer_proxy_ntlm(self, authorization):
        self.reply(407, "denied", "NTLM", "Proxy-Authenticate")

    def answer_proxy_basic(self, authorization):
        expected = "Basic " + base64.b64encode(b"reader:open sesame").decode()
        if self.headers.get("Proxy-Authorization") != expected:
            return self.reply(407, "denied", 'Basic realm="diru proxy"', "Proxy-Authenticate")
        if self.command != "CONNECT":
            return self.reply(200, "proxied " + self.path)
        port = int(self.path.rsplit(":", 1)[1])
        upstream = socket.create_connection(("127.0.0.1", port))
        log(self, 200)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        ends = [self.connection, upstream]
        while True:
            readable, _, _ = select.select(ends, [], [], 30)
            if not readable:
                break
            for end in readable:
                data = end.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if end is self.connection else self.connection).sendall(data)

    def answer_stale(self, authorization):
        nonce = base64.b16encode(os.urandom(8)).decode()
        challenge = 'Digest realm="stale", qop="auth", nonce="%s"' % nonce
        if authorization.startswith("Digest "):
            challenge += ", stale=true"
        self.reply(401, "denied", challenge)

    def answer_ntlm(self, authorization):
        if not authorization.startswith("NTLM "):
            self.challenged = False
            return self.reply(401, "denied", "NTLM")
        message = base64.b64decode(authorization[5:])
        kind = struct.unpack_from("<I", message, 8)[0] if len(message) >= 12 else 0
        if kind == 1:
            self.challenged = True
            return self.reply(401, "denied", "NTLM " + base64.b64encode(type2()).decode())
        names = type3_names(message)
        if kind == 3 and self.challenged and names == (DOMAIN, USER):
            return self.reply(200, "hello %s\\%s" % names)
        self.challenged = False
        self.reply(401, "denied", "NTLM")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
