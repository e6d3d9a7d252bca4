#!/usr/bin/env python3
"""A TLS server on 127.0.0.1 for the socket tests: serves one connection and exits.

Prints "port N" once it listens, then one line for each thing the test waits on or
checks. Modes:
  reply  handshake, read the request up to CR LF CR LF (into the --save file, if
         given), write the reply file, close with close_notify (or, with --ragged, by
         closing TCP alone)
  hold   handshake, then read until the client goes: how it went ("clean-close" for a
         close_notify, "ragged-close" for TCP alone)
  stall  accept, read the ClientHello, never answer, until the client goes
  cut    accept, read the ClientHello, close TCP: the handshake ends half way
--client-ca FILE asks the client for a certificate signed by FILE's CA, and
--max-version NAME (an ssl.TLSVersion name, TLSv1_1 say) speaks no newer version.
Every wait is bounded by --deadline; an alarm ends the process at the same bound.
"""
import argparse
import signal
import socket
import ssl
import sys
import warnings


def say(line):
    print(line, flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", required=True, choices=["reply", "hold", "stall", "cut"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--reply")
    p.add_argument("--ragged", action="store_true")
    p.add_argument("--save")
    p.add_argument("--client-ca")
    p.add_argument("--max-version")
    p.add_argument("--deadline", type=float, default=20.0)
    a = p.parse_args()
    signal.alarm(int(a.deadline) + 5)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(a.deadline)
    say("port %d" % listener.getsockname()[1])
    raw, _ = listener.accept()
    listener.close()
    raw.settimeout(a.deadline)

    if a.mode in ("stall", "cut"):
        hello = raw.recv(16384)
        say("hello %d" % len(hello))
        if a.mode == "stall":
            while raw.recv(16384):
                pass
            say("client-gone")
        raw.close()
        return

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    if a.client_ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(a.client_ca)
    if a.max_version:
        # Old versions are off at the default security level; the test wants one on.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # the point of the mode
            context.maximum_version = getattr(ssl.TLSVersion, a.max_version)
    names = []
    context.sni_callback = lambda _sock, name, _ctx: names.append(name)
    try:
        tls = context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
    except (ssl.SSLError, OSError) as e:
        say("handshake-failed %s" % e)
        return
    say("sni %s" % (names[0] if names and names[0] else "none"))

    if a.mode == "hold":
        try:
            while tls.recv(16384):
                pass
            say("clean-close")
        except ssl.SSLEOFError:
            say("ragged-close")
        except OSError as e:
            say("failed %s" % e)
        return

    request = bytearray()
    while request[-4:] != b"\r\n\r\n":
        chunk = tls.recv(1 << 20)
        if not chunk:
            break
        request += chunk
    if a.save:
        with open(a.save, "wb") as f:
            f.write(request)
    say("request %d" % len(request))
    with open(a.reply, "rb") as f:
        tls.sendall(f.read())
    if a.ragged:
        tls.shutdown(socket.SHUT_RDWR)  # TCP's FIN alone: the TLS layer is dropped first
        tls.close()
    else:
        try:
            tls.unwrap()
        except (ssl.SSLError, OSError):
            pass  # the client closed without its own close_notify
        tls.close()
    say("done")


if __name__ == "__main__":
    sys.exit(main())
