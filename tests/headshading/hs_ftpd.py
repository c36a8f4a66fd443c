#!/usr/bin/python3
"""A printer card's FTP server for the head-shading tests: one user, and every file asked for
is answered with the given data file (or, with --stall, never answered)."""
import argparse
import os
import sys
import tempfile

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--stall", action="store_true")
    a = p.parse_args()

    home = tempfile.mkdtemp(prefix="hs-ftpd-")
    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, home, perm="elr")

    class CardHandler(FTPHandler):
        def ftp_RETR(self, file):
            if a.stall:
                return None  # the card never answers
            return FTPHandler.ftp_RETR(self, a.data)

    CardHandler.authorizer = auth
    CardHandler.banner = "card ready"
    CardHandler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), CardHandler)
    port = server.socket.getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    sys.exit(main())
