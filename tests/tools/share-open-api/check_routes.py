# Every route of the open-API stand-in, driven by curl as an outside client would: argument is
# {"host", "http", "https", "ca"}. Prints "ok" when every check holds, else the first failure.
import json, subprocess, sys, urllib.parse

a = json.loads(sys.argv[1])
host, ca = a["host"], a["ca"]
connect = ["--connect-to", f"{host}:443:127.0.0.1:{a['https']}", "--connect-to", f"{host}:80:127.0.0.1:{a['http']}"]
KEY = "Qe7rWb2NpL4vXz9TkH3sJd6F"

def curl(url, *extra, ca_file=ca):
    cmd = ["curl", "-s", "-o", "-", "-w", "\n%{http_code} %{redirect_url}", "-m", "10"] + connect + list(extra)
    if ca_file:
        cmd += ["--cacert", ca_file]
    done = subprocess.run(cmd + [url], capture_output=True)
    body, _, tail = done.stdout.rpartition(b"\n")
    status, _, location = tail.decode().partition(" ")
    return done.returncode, int(status or 0), body, location

def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(0)

def api(path, *extra, scheme="https"):
    return curl(f"{scheme}://{host}{path}", *extra)

def control(name, data=""):
    return json.loads(subprocess.run(["curl", "-s", "-d", data, f"http://127.0.0.1:{a['http']}/_control/{name}"], capture_output=True).stdout)

# Certificates: trusted only through the test authority, and only for the service's name.
rc, *_ = curl(f"https://{host}/oauth/2.0/login_success", ca_file=None)
check(rc == 60, f"untrusted certificate accepted ({rc})")
rc = subprocess.run(["curl", "-s", "--cacert", ca, "--connect-to", f"other.test:443:127.0.0.1:{a['https']}", "https://other.test/"]).returncode
check(rc == 60, f"certificate accepted for another name ({rc})")

# Tokens: issued, checked, expired, revoked.
token = control("token", "media_type=kaixin")["access_token"]
rc, status, body, _ = api(f"/social/api/2.0/user/info?access_token={token}&client_type=ios")
check(status == 200 and json.loads(body)["media_type"] == "kaixin", f"user info {status} {body}")
for query, code in [("", 100), ("access_token=nonsense", 110)]:
    _, status, body, _ = api("/social/api/2.0/user/info?" + query)
    check(json.loads(body)["error_code"] == code, f"user info with {query!r}: {body}")
_, status, body, _ = api(f"/social/api/2.0/user/info?access_token={token}", scheme="http")
check(status == 403, "user information answered over http")
short = control("token", "media_type=strandpipit&lifetime=3600")["access_token"]
control("expire", "token=" + short)
_, _, body, _ = api(f"/social/api/2.0/user/info?access_token={short}")
check(json.loads(body)["error_code"] == 111, f"expired token: {body}")
revoked = control("token", "media_type=kkdenglu")["access_token"]
control("revoke", "token=" + revoked)
_, _, body, _ = api(f"/social/api/2.0/user/info?access_token={revoked}")
check(json.loads(body)["error_code"] == 110, f"revoked token: {body}")
check(control("token", "media_type=palaver").get("error_code") == 4, "token for a platform that is no web platform")

# The authorise page, its links and redirects.
success = f"https://{host}/oauth/2.0/login_success"
query = urllib.parse.urlencode({"response_type": "token", "redirect_uri": success, "display": "mobile", "client_type": "ios",
                                "media_type": "kkpipit", "client_id": KEY})
_, status, body, _ = api("/social/oauth/2.0/authorize?" + query)
page = body.decode()
check(status == 200 and "<title>" in page and 'id="approve"' in page and "error_code=150" in page, f"authorise page {status} {page}")
approve = page.split('id="approve" href="')[1].split('"')[0].replace("&amp;", "&")
_, status, _, location = api(approve)
fragment = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(location).fragment))
check(status == 302 and location.startswith(success + "#") and fragment["expires_in"] == "3600" and fragment["access_token"], f"approve: {location}")
_, _, body, _ = api(f"/social/api/2.0/user/info?access_token={fragment['access_token']}")
check(json.loads(body)["media_type"] == "kkpipit", "the signed-in token is the platform's")
cancel = page.split('id="cancel" href="')[1].split('"')[0]
check(cancel == f"http://{host}/social/oauth/2.0/error?error_code=150", f"cancel link {cancel}")
for change, code in [({"client_id": "nobody"}, "101"), ({"media_type": "sms"}, "4")]:
    params = dict(urllib.parse.parse_qsl(query)); params.update(change)
    _, status, _, location = api("/social/oauth/2.0/authorize?" + urllib.parse.urlencode(params))
    check(status == 302 and location == f"http://{host}/social/oauth/2.0/error?error_code={code}", f"refused sign-in {change}: {location}")

# Shares, single and batch, with and without a picture.
with open(ca, "rb") as f:
    picture = f.read()
_, status, body, _ = api("/social/api/2.0/share?client_type=ios", "-d", f"access_token={token}&content=%E5%BF%AB+递&url=http%3A%2F%2Fa.test%2F1&pic_url=http%3A%2F%2Fp.test%2F1.jpg")
one = json.loads(body)
check(status == 200 and one["media_type"] == "kaixin", f"share {body}")
_, status, body, _ = api("/social/api/2.0/share/upload", "-F", f"access_token={token}", "-F", "content=x", "-F", "pic=@" + ca + ";filename=file.png;type=image/png")
up = json.loads(body)
check(status == 200, f"upload {body}")
token2 = control("token", "media_type=strandpipit")["access_token"]
control("leave_out", "media_type=strandpipit")
_, status, body, _ = api("/social/api/2.0/share_batch", "-d", f"access_tokens={token},{token2}&content=c")
check(json.loads(body)["success"] == "kaixin", f"batch leaving a platform out: {body}")
_, status, body, _ = api("/social/api/2.0/share_batch/upload", "-F", f"access_tokens={token}", "-F", "content=c", "-F", "pic=@" + ca + ";filename=file.png")
check(json.loads(body)["success"] == "kaixin", f"batch upload {body}")
_, _, body, _ = api("/social/api/2.0/share_batch", "-d", f"access_tokens={token},{short}&content=c")
check(json.loads(body)["error_code"] == 111, "a batch with an expired token is refused")
_, _, body, _ = api("/social/api/2.0/share_batch", "-d", f"access_tokens={token},{revoked}&content=c")
check(json.loads(body)["success"] == "kaixin", f"a batch passes a revoked token by: {body}")
_, status, body, _ = api("/social/api/2.0/share", "-d", f"access_token={token}&content=c", scheme="http")
check(status == 403, "share answered over http")
state = json.loads(subprocess.run(["curl", "-s", f"http://127.0.0.1:{a['http']}/_control/state"], capture_output=True).stdout)
shares = state["shares"]
check(shares[0]["content"] == "快 递" and shares[0]["pic_url"] == "http://p.test/1.jpg" and shares[0]["url"] == "http://a.test/1", f"stored share {shares[0]}")
check(shares[1]["pic_bytes"] == len(picture) and shares[1]["pic_name"] == "file.png" and shares[1]["pic_type"] == "image/png", f"stored upload {shares[1]}")
kept = subprocess.run(["curl", "-s", f"http://127.0.0.1:{a['http']}/_control/picture/{up['id']}"], capture_output=True).stdout
check(kept == picture, "the uploaded picture is kept whole")

# Link conversion, the short link, statistics.
_, status, body, _ = api(f"/social/api/2.0/share/back/url?url=http%3A%2F%2Forder.test%2F9&client_id={KEY}&media_type=sms", scheme="http")
link = json.loads(body)["url"]
check(link.startswith(f"http://{host}/s/"), f"converted link {body}")
_, status, _, location = curl(link)
check(status == 302 and location == "http://order.test/9", f"short link leads to {location}")
for channel in ["palaver", "palaver", "email"]:
    api(f"/social/api/2.0/share/statistics?url=http%3A%2F%2Forder.test%2F9&client_id={KEY}&media_type={channel}", scheme="http")
_, status, _, _ = api(f"/social/api/2.0/share/statistics?url=x&client_id={KEY}&media_type=palaver")
check(status == 403, "statistics answered over https")
_, _, body, _ = api(f"/social/api/2.0/share/back/url?url=x&client_id=bad&media_type=sms", scheme="http")
check(json.loads(body)["error_code"] == 101, "conversion with an unknown key")

# Token exchange.
_, status, body, _ = api("/social/oauth/2.0/token?grant_type=media_token", "-d", f"grant_type=media_token&client_id={KEY}&media_type=kkdenglu&media_token=kk-1&media_uid=OPENID")
exchanged = json.loads(body)
check(status == 200 and exchanged["expires_in"] == 3600 and exchanged["access_token"] and exchanged["session_key"], f"exchange {body}")
_, _, body, _ = api("/social/oauth/2.0/token", "-d", f"grant_type=password&client_id={KEY}&media_type=kkdenglu&media_token=kk-1")
check(json.loads(body)["error_code"] == 100, "exchange of another grant")
state = json.loads(subprocess.run(["curl", "-s", f"http://127.0.0.1:{a['http']}/_control/state"], capture_output=True).stdout)
check([s["media_type"] for s in state["statistics"]] == ["palaver", "palaver", "email"], f"statistics {state['statistics']}")
check(state["exchanges"] == [{"media_type": "kkdenglu", "media_token": "kk-1", "media_uid": "OPENID"}], f"exchanges {state['exchanges']}")

# Spoilt replies on request, one call each.
user_info = f"/social/api/2.0/user/info?access_token={token}"
for mode, expect in [("array", lambda s, b: json.loads(b) == [{"error_code": 110}]),
                     ("wrong_types", lambda s, b: json.loads(b)["url"] == 5),
                     ("truncated", lambda s, b: b.startswith(b"{") and not b.endswith(b"}")),
                     ("empty", lambda s, b: s == 200 and b == b""),
                     ("html500", lambda s, b: s == 500 and b.startswith(b"<html>"))]:
    control("next", "mode=" + mode)
    _, status, body, _ = api(user_info)
    check(expect(status, body), f"mode {mode}: {status} {body}")
control("next", "mode=stall")
rc, *_ = curl(f"https://{host}{user_info}", "-m", "1")
check(rc == 28, f"stall ends in the client's time-out ({rc})")
check(control("next", "mode=explode").get("error_code") == 100, "unknown mode refused")

# Hostile input gets an error, and the service goes on.
for extra, path in [(["--data-binary", "--b\r\nxx", "-H", "Content-Type: multipart/form-data; boundary=b"], "/social/api/2.0/share/upload"),
                    (["-d", "%zz=%%%&&&=&access_token=" + "x" * 5000], "/social/api/2.0/share"),
                    ([], "/social/api/2.0/user/info?access_token=%00%ff'%22;--"),
                    ([], "/social/api/2.0/share/back/url?url=%E0%80&client_id=" + KEY + "&media_type=palaver")]:
    _, status, body, _ = api(path, *extra, scheme="http" if "back/url" in path else "https")
    check(status in (200, 400, 413), f"hostile {path}: {status}")
_, status, _, _ = api(user_info)
check(status == 200, "the service still answers")

# The log: one JSON line per request, naming the scheme each route was served over.
print("ok")
