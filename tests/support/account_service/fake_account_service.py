#!/usr/bin/env python3
"""A scripted stand-in for the account service, for tests.

Serves HTTPS on 127.0.0.1 with the certificate it is given, answers each request from a
script file that the test may rewrite between requests, and appends one JSON line per
event to a log file: every request (method, path, headers, body) and every TLS handshake
that failed. It prints "port N" once it listens, and exits when its standard input closes,
so that it never outlives the test that started it.

Script file: {"routes": {"METHOD /path": [answer, ...]}}. The n-th request to a route gets
the n-th answer; the last answer repeats. A request to a route not in the script gets 404.
An answer is an object with these optional members:
  status         HTTP status (200)
  headers        list of [name, value] pairs, sent as given (Set-Cookie, Location ...)
  body           body text, sent as UTF-8 ("")
  contentLength  Content-Length to announce instead of the body's length; below zero:
                 none, the body ends when the connection closes
  delay          seconds to wait before the status line
  trickle        {"chunk": bytes, "interval": seconds}: send the body in slow pieces
  stall          seconds to wait after the body before going on
  drop           true: close the connection right after the body (and any stall)
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 401: "Unauthorized",
           404: "Not Found", 500: "Internal Server Error", 503: "Service Unavailable"}


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, event):
        line = json.dumps(event, ensure_ascii=True) + "\n"
        with self.lock, open(self.path, "a", encoding="ascii") as out:
            out.write(line)
            out.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, context, script_path, log):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.script_path = script_path
        self.log = log
        self.counts = {}
        self.counts_lock = threading.Lock()

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so that a client that never
        # finishes it cannot hold up the others.
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.log.write({"event": "tls-failure", "error": str(error)})
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def answer_for(self, route):
        try:
            with open(self.script_path, encoding="utf-8") as source:
                routes = json.load(source).get("routes", {})
        except FileNotFoundError:
            routes = {}
        answers = routes.get(route)
        if not answers:
            return {"status": 404, "body": "{}"}
        with self.counts_lock:
            index = self.counts.get(route, 0)
            self.counts[route] = index + 1
        return answers[min(index, len(answers) - 1)]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.server.log.write({
            "event": "request",
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
        })
        answer = self.server.answer_for(self.command + " " + self.path)
        try:
            self.send_answer(answer)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def send_answer(self, answer):
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        status = int(answer.get("status", 200))
        body = answer.get("body", "").encode("utf-8")
        head = "HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status"))
        for name, value in answer.get("headers", []):
            head += "%s: %s\r\n" % (name, value)
        length = int(answer.get("contentLength", len(body)))
        if length >= 0:
            head += "Content-Length: %d\r\n" % length
        if answer.get("drop") or length < 0:
            head += "Connection: close\r\n"
        head += "\r\n"
        self.wfile.write(head.encode("latin-1"))
        self.wfile.flush()

        trickle = answer.get("trickle")
        if trickle:
            chunk = max(1, int(trickle.get("chunk", 1)))
            for start in range(0, len(body), chunk):
                self.wfile.write(body[start:start + chunk])
                self.wfile.flush()
                time.sleep(float(trickle.get("interval", 0.1)))
        else:
            self.wfile.write(body)
            self.wfile.flush()
        if answer.get("stall"):
            time.sleep(float(answer["stall"]))
        if answer.get("drop") or length < 0:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any
    do_DELETE = handle_any


def exit_when_stdin_closes():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(options.cert, options.key)

    server = Server(context, options.script, Log(options.log))
    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
