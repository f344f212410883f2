#!/usr/bin/env python3
"""A raw peer of the bridge socket, for what the real client and server never send.

    bridge_raw_peer.py SOCKET CASE

Client cases speak to a server at SOCKET; "listen" serves one connection itself. Each case
prints one JSON object per connection it made: the bytes it received (latin-1 text),
whether the peer closed, and the seconds that took.
"""
import json
import socket
import sys
import time

REQUEST = b'{"action":"set_power","deviceID":"A","enabled":true}\n'


def report(**fields):
    print(json.dumps(fields), flush=True)


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s


def read_all(s, limit=40.0):
    """Everything the peer sends until it closes or resets the connection; 'closed' is false
    on a time-out."""
    s.settimeout(limit)
    data = b""
    start = time.monotonic()
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data, True, time.monotonic() - start
            data += chunk
    except ConnectionResetError:
        # The peer closed with bytes of ours still unread.
        return data, True, time.monotonic() - start
    except socket.timeout:
        return data, False, time.monotonic() - start


def still_waiting(s):
    """True when the peer has neither sent anything nor closed the connection yet."""
    try:
        s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        return False
    except BlockingIOError:
        return True
    except ConnectionResetError:
        return False


def exchange(path, sends, pause=0.0):
    s = connect(path)
    try:
        for piece in sends:
            s.sendall(piece)
            if pause:
                time.sleep(pause)
    except (BrokenPipeError, ConnectionResetError):
        pass  # the peer closed early; what it sent before still counts
    data, closed, elapsed = read_all(s)
    s.close()
    report(received=data.decode("latin-1"), closed=closed, elapsed=elapsed)


def idle17(path):
    """16 connections that send nothing fill every place; the 17th is closed unanswered.
    Then the 16 end their side without a request, each is answered invalidInput, and a
    new request is served again."""
    idle = [connect(path) for _ in range(16)]
    time.sleep(0.2)
    extra = connect(path)
    try:
        extra.sendall(REQUEST)
    except (BrokenPipeError, ConnectionResetError):
        pass
    # As long as the patient deadlines: a loaded machine may take its time to turn it away.
    data, closed, elapsed = read_all(extra, limit=30.0)
    # Whether the 16 were all still in service (nothing received, not closed) when the
    # 17th was turned away.
    in_service = sum(1 for s in idle if still_waiting(s))
    report(received=data.decode("latin-1"), closed=closed, elapsed=elapsed,
           in_service=in_service)
    extra.close()
    for s in idle:
        s.shutdown(socket.SHUT_WR)
    for s in idle:
        data, closed, elapsed = read_all(s, limit=20.0)
        s.close()
        report(received=data.decode("latin-1"), closed=closed, elapsed=elapsed)
    exchange(path, [REQUEST])


def listen(path):
    """Serves one connection without a word and reports what the client sent."""
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    print("listening", flush=True)
    conn, _ = server.accept()
    data, closed, elapsed = read_all(conn, limit=1.0)
    conn.close()
    server.close()
    report(received=data.decode("latin-1"), closed=closed, elapsed=elapsed)


def main():
    path, case = sys.argv[1], sys.argv[2]
    if case == "request":
        exchange(path, [REQUEST])
    elif case == "overlong":
        exchange(path, [b"x" * 65536])
    elif case == "bytewise":
        exchange(path, [bytes([b]) for b in REQUEST], pause=0.001)
    elif case == "trailing":
        exchange(path, [REQUEST + b'{"action":"set_power","deviceID":"B"}\n' + b"z" * 5000])
    elif case == "empty":
        exchange(path, [b"\n"])
    elif case == "invalid":
        exchange(path, [b"{not json}\n"])
    elif case == "no-action":
        exchange(path, [b'{"deviceID":"A"}\n'])
    elif case == "silent":
        exchange(path, [])
    elif case == "idle17":
        idle17(path)
    elif case == "listen":
        listen(path)
    else:
        sys.exit("unknown case " + case)


if __name__ == "__main__":
    main()
