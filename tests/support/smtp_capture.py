#!/usr/bin/python3
"""A loopback SMTP server for the mail tests (aiosmtpd).

    smtp_capture.py FOLDER [accept|refuse|auth]

Listens on 127.0.0.1 at a port of the kernel's choosing and writes it to
FOLDER/port once it accepts connections. Every message that arrives is kept
as FOLDER/<n>.eml (the bytes as received) and FOLDER/<n>.facts: what Python's
email package makes of it, one "key hex(value)" line per fact, so that any
byte survives. Facts files appear whole (written, then renamed).

Modes: accept takes every message; refuse answers 554 at the end of the
data; defer answers 451 there (try again later); drop-once keeps the first
message and then drops the connection without answering its end of data
(the server has the mail, the sender cannot know), and accepts the later
ones; auth asks for a login (AUTH PLAIN/LOGIN over the plain connection, as
this is only loopback) and accepts the user "ann" with the password
"s3cret-pw" alone. FOLDER/connections holds the number of connections so far.

The server ends when its standard input closes, so it never outlives the
test that started it.
"""

import asyncio
import email
import email.message
import email.policy
import os
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult

FOLDER = sys.argv[1]
MODE = sys.argv[2] if len(sys.argv) > 2 else "accept"
USER, PASSWORD = b"ann", b"s3cret-pw"


class NoteAwareMessage(email.message.EmailMessage):
    """RFC 2046 5.2.4: an unrecognised subtype of "message" is treated as
    application/octet-stream. Python's parser would otherwise read the
    base64 text of a message/Flipquill part as a nested message."""

    def get_content_maintype(self):
        maintype = super().get_content_maintype()
        if maintype == "message" and self.get_content_subtype() not in (
                "rfc822", "global", "delivery-status", "partial", "external-body"):
            return "application"
        return maintype


POLICY = email.policy.default.clone(message_factory=NoteAwareMessage)


def write_whole(path, data):
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.rename(temp, path)


def facts_of(envelope):
    raw = envelope.original_content or envelope.content
    facts = [("mail_from", envelope.mail_from)]
    facts += [("rcpt", r) for r in envelope.rcpt_tos]
    msg = email.message_from_bytes(raw, policy=POLICY)
    for name, value in msg.items():
        facts.append(("header." + name.lower(), str(value)))
    facts.append(("type", msg.get_content_type()))
    defects = [type(d).__name__ for d in msg.defects]
    parts = list(msg.iter_parts()) if msg.is_multipart() else []
    facts.append(("parts", str(len(parts))))
    for i, part in enumerate(parts):
        key = "part%d." % i
        defects += [type(d).__name__ for d in part.defects]
        facts.append((key + "type", part.get_content_type()))
        facts.append((key + "cte", str(part.get("Content-Transfer-Encoding", ""))))
        facts.append((key + "charset", str(part.get_content_charset() or "")))
        facts.append((key + "disposition", str(part.get_content_disposition() or "")))
        facts.append((key + "filename", str(part.get_filename() or "")))
        facts.append((key + "bytes", part.get_payload(decode=True) or b""))
        if part.get_content_maintype() == "text":
            facts.append((key + "text", part.get_content()))
    facts.append(("defects", " ".join(defects)))
    lines = []
    for key, value in facts:
        if isinstance(value, str):
            value = value.encode("utf-8", "surrogateescape")
        lines.append("%s %s\n" % (key, value.hex()))
    return "".join(lines).encode()


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        if MODE == "refuse":
            return "554 5.7.1 Not accepted by the test server"
        if MODE == "defer":
            return "451 4.3.0 Busy at the test server, try later"
        self.count += 1
        base = os.path.join(FOLDER, str(self.count))
        write_whole(base + ".eml", envelope.original_content or envelope.content)
        write_whole(base + ".facts", facts_of(envelope))
        if MODE == "drop-once" and self.count == 1:
            server.transport.abort()
            return "250 2.0.0 Kept (never heard)"
        return "250 2.0.0 Kept"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == USER and auth_data.password == PASSWORD
    # handled=False: the server itself answers 535 to a refused login.
    return AuthResult(success=ok, handled=False)


async def main():
    loop = asyncio.get_running_loop()
    handler = Handler()

    connections = [0]

    def factory():
        connections[0] += 1
        write_whole(os.path.join(FOLDER, "connections"), str(connections[0]).encode())
        if MODE == "auth":
            return SMTP(handler, hostname="capture.test", authenticator=authenticate,
                        auth_required=True, auth_require_tls=False)
        return SMTP(handler, hostname="capture.test")

    server = await loop.create_server(factory, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    write_whole(os.path.join(FOLDER, "port"), str(port).encode())

    done = asyncio.Event()

    def watch_stdin():
        while sys.stdin.buffer.read(4096):
            pass
        loop.call_soon_threadsafe(done.set)

    threading.Thread(target=watch_stdin, daemon=True).start()
    await done.wait()
    server.close()


asyncio.run(main())
