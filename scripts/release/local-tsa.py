#!/usr/bin/env python3
"""A throw-away RFC 3161 time-stamp server on 127.0.0.1 for CI, so that
signing with a time stamp is tested without the network: each request is
answered by `openssl ts -reply` with a time-stamping certificate that CI made
on the spot.

    local-tsa.py KEYS_FOLDER PORT_FILE

KEYS_FOLDER holds tsa.pem, tsa.key and ca.pem; the server writes the port it
listens on to PORT_FILE and serves until it is ended (at most 30 minutes).
"""
import http.server
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

CONFIG = """\
[tsa]
default_tsa = ci_tsa
[ci_tsa]
serial = {keys}/tsa-serial
signer_cert = {keys}/tsa.pem
certs = {keys}/ca.pem
signer_key = {keys}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main():
    keys = Path(sys.argv[1]).resolve()
    port_file = Path(sys.argv[2])
    config = keys / "tsa.cnf"
    config.write_text(CONFIG.format(keys=keys))
    (keys / "tsa-serial").write_text("01\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            request = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with tempfile.TemporaryDirectory() as scratch:
                query, reply = Path(scratch) / "query.tsq", Path(scratch) / "reply.tsr"
                query.write_bytes(request)
                result = subprocess.run(["openssl", "ts", "-reply", "-config", str(config), "-queryfile", str(query),
                                         "-out", str(reply)], capture_output=True)
                if result.returncode != 0:
                    self.send_error(500, result.stderr.decode(errors="replace")[:200])
                    return
                body = reply.read_bytes()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    port_file.write_text(str(server.server_address[1]))
    threading.Timer(1800, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
