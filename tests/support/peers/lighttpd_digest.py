"""lighttpd asking for Digest credentials under /private/, for the request library's tests.

Usage: lighttpd_digest.py DIR
Writes its configuration, the htdigest file (user "reader", password "open sesame", realm
"diru digest") and /private/secret.txt under DIR, starts lighttpd on a free loopback port,
prints the port on the first line and serves until terminated. DIR/access.log has one line per
request: "<status> <request line> <authorization scheme>".
"""
import hashlib, os, signal, socket, subprocess, sys, time

folder = sys.argv[1]
os.makedirs(folder + "/www/private", exist_ok=True)
with open(folder + "/www/private/secret.txt", "w") as out:
    out.write("the digest secret\n")
realm = "diru digest"
with open(folder + "/htdigest", "w") as out:
    out.write("reader:%s:%s\n" % (realm, hashlib.md5(("reader:%s:open sesame" % realm).encode()).hexdigest()))

probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
with open(folder + "/lighttpd.conf", "w") as out:
    out.write("""
server.document-root = "%(dir)s/www"
server.bind = "127.0.0.1"
server.port = %(port)d
server.errorlog = "%(dir)s/error.log"
server.modules = ("mod_auth", "mod_authn_file", "mod_accesslog")
accesslog.filename = "%(dir)s/access.log"
accesslog.format = "%%s %%r %%{Authorization}i"
mimetype.assign = (".txt" => "text/plain")
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "%(dir)s/htdigest"
auth.require = ("/private/" => ("method" => "digest", "realm" => "%(realm)s", "require" => "valid-user"))
""" % {"dir": folder, "port": port, "realm": realm})

binary = "/usr/sbin/lighttpd" if os.path.exists("/usr/sbin/lighttpd") else "lighttpd"
server = subprocess.Popen([binary, "-D", "-f", folder + "/lighttpd.conf"])
# Terminated, it ends lighttpd; the wait below then returns and so does the script.
signal.signal(signal.SIGTERM, lambda *_: server.terminate())
for _ in range(500):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        break
    except OSError:
        if server.poll() is not None:
            sys.exit("lighttpd did not start: " + open(folder + "/error.log").read())
        time.sleep(0.01)
print(port, flush=True)
server.wait()
