#!/usr/bin/python3
"""A real SMTP server for the tests: STARTTLS with the certificate it is
given, AUTH PLAIN/LOGIN for one user, and every message it accepts written to
a folder as a .eml file. Recipients at refused.example are refused with 550.
With "silent-after-data" it takes each whole message, writes held-N to the
folder, and never answers: a server that stops answering after DATA.

smtp_server.py PORT_FILE OUTBOX CERT KEY USER PASSWORD [silent-after-data]
It binds a free loopback port, writes it to PORT_FILE and serves until killed.
"""
import asyncio
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Outbox:
    def __init__(self, folder, silent):
        self.folder = folder
        self.silent = silent
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().endswith("@refused.example"):
            return "550 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.silent:
            with open(os.path.join(self.folder, "held-%d" % self.count), "w"):
                pass
            await asyncio.sleep(3600)
        name = os.path.join(self.folder, "%04d.eml" % self.count)
        with open(name + ".part", "wb") as out:
            out.write(("X-Envelope-From: %s\r\n" % envelope.mail_from).encode())
            out.write(("X-Envelope-To: %s\r\n" % ", ".join(envelope.rcpt_tos)).encode())
            out.write(envelope.original_content or envelope.content)
        os.rename(name + ".part", name)
        return "250 Message accepted"


def main():
    port_file, outbox, cert, key, user, password = sys.argv[1:7]
    silent = sys.argv[7:8] == ["silent-after-data"]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False)

    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = Controller(Outbox(outbox, silent), hostname="127.0.0.1", port=port, tls_context=context,
                            require_starttls=False, auth_required=True, auth_require_tls=True,
                            authenticator=authenticator, server_hostname="localhost")
    controller.start()
    with open(port_file + ".part", "w") as out:
        out.write(str(port))
    os.rename(port_file + ".part", port_file)
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
