#!/usr/bin/env python3
"""A headless Chromium driven over its DevTools protocol (on a pipe), for the
whole-program tests of the web page.

    browser_driver.py CHROMIUM PROFILE_DIR URL

starts the browser with a fresh profile, opens URL in a tab and then takes
one command a line on standard input, answering each with one line, "ok ..."
or "fail ...":

    wait SECONDS TEXT   until the page's terminal shows TEXT
    screen              the terminal's rows, joined by "|"
    type TEXT           TEXT typed into the terminal
    key NAME            one key: Enter, Escape, Backspace
    shot PATH           a screenshot of the page as PNG into PATH
    colours PATH        the pixels of a PNG file by colour: "RRGGBB=N ..."
    open URL            the tab goes to URL (a new call from the page)
    close               closes the tab
    quit                ends the browser

Only the standard library: the protocol's messages are JSON, each ended by
a NUL byte, on descriptors 3 (to the browser) and 4 (from it).
"""
import base64
import json
import os
import select
import struct
import subprocess
import sys
import time
import zlib


class Browser:
    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=800,600",
                 "--hide-scrollbars", "--force-device-scale-factor=1", "--font-render-hinting=none"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def descriptors():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], pass_fds=(3, 4),
                                        preexec_fn=descriptors, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=open(profile + "/chromium.log", "wb"),
                                        start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.pending = b""
        self.session = None

    def call(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        until = time.monotonic() + timeout
        while True:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                    return reply.get("result", {})
            left = until - time.monotonic()
            if left <= 0:
                raise RuntimeError(method + ": no answer")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError(method + ": the browser has gone")
                self.pending += chunk

    def open(self, url):
        target = self.call("Target.createTarget", {"url": url}, session=False)["targetId"]
        self.target = target
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def rows(self):
        return self.evaluate("""(function () {
            const t = window.zandrelTerminal;
            if (!t) return [];
            const b = t.buffer.active, rows = [];
            for (let i = 0; i < b.length; ++i) rows.push(b.getLine(i).translateToString(true));
            return rows;
        })()""") or []

    def key(self, name):
        codes = {"Enter": (13, "\r"), "Escape": (27, "\x1b"), "Backspace": (8, "\x08")}
        code, text = codes[name]
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": name, "code": name, "windowsVirtualKeyCode": code,
                      "nativeVirtualKeyCode": code}
            if kind == "keyDown":
                params["text"] = text
            self.call("Input.dispatchKeyEvent", params)

    def quit(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()


def png_colours(path):
    """Counts the pixels of each colour of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour_type in (2, 6), "an 8-bit RGB or RGBA PNG"
            channels = 3 if colour_type == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    counts = {}
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xff
            elif kind == 2:
                row[x] = (row[x] + b) & 0xff
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xff
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        for x in range(0, stride, channels):
            key = "%02x%02x%02x" % (row[x], row[x + 1], row[x + 2])
            counts[key] = counts.get(key, 0) + 1
        previous = row
    return counts


def main():
    chromium, profile, url = sys.argv[1:4]
    browser = Browser(chromium, profile)
    try:
        browser.open(url)
        for line in sys.stdin:
            words = line.rstrip("\n").split(" ", 1)
            command, rest = words[0], words[1] if len(words) > 1 else ""
            try:
                if command == "wait":
                    seconds, text = rest.split(" ", 1)
                    until = time.monotonic() + float(seconds)
                    while True:
                        rows = browser.rows()
                        if any(text in r for r in rows):
                            answer = "ok"
                            break
                        if time.monotonic() > until:
                            answer = "fail " + "|".join(rows)
                            break
                        time.sleep(0.05)
                elif command == "screen":
                    answer = "ok " + "|".join(browser.rows())
                elif command == "type":
                    browser.call("Input.insertText", {"text": rest})
                    answer = "ok"
                elif command == "key":
                    browser.key(rest)
                    answer = "ok"
                elif command == "shot":
                    shot = browser.call("Page.captureScreenshot", {"format": "png"})
                    with open(rest, "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
                    answer = "ok"
                elif command == "colours":
                    counts = png_colours(rest)
                    answer = "ok " + " ".join("%s=%d" % kv for kv in sorted(counts.items(), key=lambda kv: -kv[1]))
                elif command == "open":
                    browser.call("Page.navigate", {"url": rest})
                    answer = "ok"
                elif command == "close":
                    browser.call("Target.closeTarget", {"targetId": browser.target}, session=False)
                    browser.session = None
                    answer = "ok"
                elif command == "quit":
                    print("ok", flush=True)
                    break
                else:
                    answer = "fail unknown command " + command
            except Exception as e:  # reported to the test, which goes on
                answer = "fail " + str(e).replace("\n", " ")
            print(answer, flush=True)
    finally:
        browser.quit()


if __name__ == "__main__":
    main()
