"""FTP server of the tests: serves ROOT read-only to anonymous and to USER/PASSWORD.

Usage: ftp_server.py ROOT USER PASSWORD [RATE]
RATE (bytes a second, per data connection) throttles the transfers; 0 or none: full speed.
Binds a free port on 127.0.0.1 and prints it on the first line of stdout.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    authorizer.add_anonymous(root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    # Names that are not UTF-8 are served under their own bytes.
    handler.unicode_errors = "surrogateescape"
    # The default waits 3 s before refusing a bad login.
    handler.auth_failed_timeout = 0.1
    rate = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    if rate > 0:
        ThrottledDTPHandler.read_limit = rate
        handler.dtp_handler = ThrottledDTPHandler
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
