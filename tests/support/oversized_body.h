// What the local services' tests share to check their bound on request bodies.
#pragma once

namespace diru::testing {

// Sends a multipart body one byte past the services' bound (64 MiB) and prints the status line
// of the answer, over http and then https.
inline constexpr const char* OversizedBodyScript = R"(
import json, socket, ssl, sys
a = json.loads(sys.argv[1])
length = (64 << 20) + 1
for port, tls in ((a["http"], False), (a["https"], True)):
    s = socket.create_connection(("127.0.0.1", port))
    if tls:
        s = ssl.create_default_context(cafile=a["ca"]).wrap_socket(s, server_hostname=a["host"])
    s.sendall(("POST " + a["path"] + " HTTP/1.1\r\nHost: " + a["host"] + "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
               "Content-Length: " + str(length) + "\r\n\r\n").encode() + b"-" * length)
    answer = b""
    while b"\r\n" not in answer and (piece := s.recv(4096)):
        answer += piece
    print(answer.split(b"\r\n")[0].decode())
)";

} // namespace diru::testing
