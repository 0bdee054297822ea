"""FTP server of the tests: serves ROOT read-only to anonymous and to USER/PASSWORD.

Usage: ftp_server.py ROOT USER PASSWORD
Binds a free port on 127.0.0.1 and prints it on the first line of stdout.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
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
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
