#!/usr/bin/python3
"""An independent reader of the client's request bodies, written from the protocol alone.

Usage: wire_peer.py CASES.json
CASES.json is a list of {"body", "cmd", "uid", "param"} (param null when none is expected).
Each body must be "data=<escaped Base64 of DES-CBC/PKCS#7 JSON>&vkey=kvr" whose envelope carries
qua (twelve "|"-separated fields), ver 2, the cmd and uid, and param exactly when expected.
Across all bodies the escapes %2B, %2F and %3D must each occur. Exits 0 when all holds,
1 with the reasons otherwise, 77 when the cipher library is missing.
"""
import base64
import json
import re
import sys
import urllib.parse

try:
    from cryptography.hazmat.primitives import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
except ImportError:
    sys.exit(77)

# The deployment's request cipher.
SEED = "diruKvr512"
IV = b"qzmpwkdr"
KEY = base64.b64encode((SEED + "#").encode("utf-8"))[:8]


def decipher(cipher_text):
    # Triple DES with one 8-byte key is single DES.
    decryptor = Cipher(TripleDES(KEY), modes.CBC(IV)).decryptor()
    padded = decryptor.update(cipher_text) + decryptor.finalize()
    unpadder = padding.PKCS7(64).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def check_qua(qua, problems):
    fields = qua.split("|")
    if len(fields) != 12:
        problems.append("qua has %d fields: %r" % (len(fields), qua))
        return
    checks = [
        (0, r"1"),
        (1, r"\d+\.\d{6}"),           # system version, six decimals
        (6, r"\d+x\d+"),              # screen size in points
        (9, r"([0-9A-F]{2}:){5}[0-9A-F]{2}|\(null\)"),
        (10, r"1000"),                # channel
        (11, r"\d+"),                 # Unix seconds
    ]
    for index, pattern in checks:
        if not re.fullmatch(pattern, fields[index]):
            problems.append("qua field %d is %r" % (index, fields[index]))
    for index in (2, 3, 4, 5, 7, 8):
        if fields[index] == "":
            problems.append("qua field %d is empty" % index)


def check(case, problems):
    body = case["body"]
    match = re.fullmatch(r"data=([A-Za-z0-9%._-]*)&vkey=kvr", body)
    if not match:
        problems.append("not a request body: %r" % body[:80])
        return ""
    escaped = match.group(1)
    cipher_text = base64.b64decode(urllib.parse.unquote(escaped), validate=True)
    envelope = json.loads(decipher(cipher_text).decode("utf-8"))
    name = case["cmd"]
    if not isinstance(envelope, dict):
        problems.append("%s: the envelope is not an object" % name)
        return escaped
    if envelope.get("ver") != 2:
        problems.append("%s: ver is %r" % (name, envelope.get("ver")))
    if envelope.get("cmd") != name:
        problems.append("%s: cmd is %r" % (name, envelope.get("cmd")))
    if envelope.get("uid") != case["uid"]:
        problems.append("%s: uid is %r, not %r" % (name, envelope.get("uid"), case["uid"]))
    if case["param"] is None:
        if "param" in envelope:
            problems.append("%s: param present: %r" % (name, envelope["param"]))
    elif envelope.get("param") != case["param"]:
        problems.append("%s: param is %r, not %r" % (name, envelope.get("param"), case["param"]))
    extra = set(envelope) - {"qua", "ver", "cmd", "uid", "param"}
    if extra:
        problems.append("%s: unexpected keys %r" % (name, sorted(extra)))
    check_qua(envelope.get("qua", ""), problems)
    return escaped


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    problems = []
    seen = ""
    for case in cases:
        try:
            seen += check(case, problems)
        except Exception as error:  # a body that does not decode at all
            problems.append("%s: %s: %s" % (case.get("cmd"), type(error).__name__, error))
    for escape in ("%2B", "%2F", "%3D"):
        if escape not in seen:
            problems.append("no body carries %s" % escape)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
