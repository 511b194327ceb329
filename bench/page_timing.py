#!/usr/bin/env python3
"""How long headless Chromium takes to open a page and to sort its table,
measured inside the browser over the DevTools protocol (on a pipe, so no port
is opened), without dumping the DOM.

usage: page_timing.py [--repeats N] PAGE.html [COLUMN]

Prints one line per figure, the best of N runs (each run a fresh browser):
  start    the browser's start up to an empty page ready
  open     navigation to the load event, as the page itself measured it
  paint    navigation to the first contentful paint
  ready    the whole opening as this script saw it: navigation sent to the
           load event received and the next frame drawn
  sort     a click on the header of COLUMN (default 5) to the next frame
           drawn, the sort's style and layout included
  resort   the same header clicked again (the other direction)
  hash     opening PAGE.html#sort=COLUMN to the next frame after its load
"""
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"

# Waits for two animation frames, so what a change made is styled, laid out and drawn.
NEXT_FRAME = "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))"


class Browser:
    def __init__(self):
        self.profile = tempfile.TemporaryDirectory()
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        # Out of the way of 3 and 4, where the shell puts them for the child.
        to_child_r, from_child_w = [self._high(fd) for fd in (to_child_r, from_child_w)]
        # The child reads commands on its descriptor 3 and writes answers on 4.
        self.proc = subprocess.Popen(
            ["/bin/bash", "-c", 'exec "$0" "$@" 3<&%d 4>&%d %d<&- %d>&-' % (to_child_r, from_child_w, to_child_r, from_child_w),
             CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--mute-audio", "--window-size=1280,1000",
             "--user-data-dir=" + self.profile.name, "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(to_child_r, from_child_w))
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    @staticmethod
    def _high(fd):
        high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return high

    def _read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed the pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        while True:
            m = self._read()
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            self.events.append(m)

    def wait_event(self, method, session):
        for k, m in enumerate(self.events):
            if m.get("method") == method and m.get("sessionId") == session:
                del self.events[: k + 1]
                return m
        self.events.clear()
        while True:
            m = self._read()
            if m.get("method") == method and m.get("sessionId") == session:
                return m

    def page(self):
        targets = self.send("Target.getTargets")["targetInfos"]
        target = next(t for t in targets if t["type"] == "page")
        session = self.send("Target.attachToTarget", targetId=target["targetId"], flatten=True)["sessionId"]
        self.send("Page.enable", session)
        self.send("Runtime.enable", session)
        return session

    def evaluate(self, session, expression):
        r = self.send("Runtime.evaluate", session, expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in r:
            raise RuntimeError("%s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def close(self):
        try:
            self.send("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_child)
        os.close(self.from_child)
        self.profile.cleanup()


def navigate(browser, session, url):
    """Seconds from the navigation sent to the load event received and the next frame drawn."""
    start = time.perf_counter()
    browser.send("Page.navigate", session, url=url)
    browser.wait_event("Page.loadEventFired", session)
    browser.evaluate(session, NEXT_FRAME)
    return time.perf_counter() - start


def click_header(column):
    return ("(async () => { const b = document.querySelectorAll('#lines-table thead button')[%d];"
            " const t = performance.now(); b.click(); await %s; return (performance.now() - t) / 1000; })()"
            % (column, NEXT_FRAME))


def one_run(page, column):
    figures = {}
    start = time.perf_counter()
    browser = Browser()
    try:
        session = browser.page()
        browser.evaluate(session, NEXT_FRAME)
        figures["start"] = time.perf_counter() - start
        url = "file://" + os.path.abspath(page)
        figures["ready"] = navigate(browser, session, url)
        # The paint entry comes once the frame is presented, a little after the frame itself.
        timing = browser.evaluate(session, "new Promise(r => { const n = performance.getEntriesByType('navigation')[0];"
                                           " new PerformanceObserver(l => { const p = l.getEntriesByName("
                                           "'first-contentful-paint')[0]; if (p) r([n.loadEventStart, p.paintTime ||"
                                           " p.startTime]); }).observe({type: 'paint', buffered: true}); })")
        figures["open"] = timing[0] / 1000
        figures["paint"] = timing[1] / 1000
        figures["sort"] = browser.evaluate(session, click_header(column))
        figures["resort"] = browser.evaluate(session, click_header(column))
        browser.send("Page.navigate", session, url="about:blank")
        browser.wait_event("Page.loadEventFired", session)
        figures["hash"] = navigate(browser, session, url + "#sort=%d" % column)
        order = browser.evaluate(session, "document.querySelector('#lines-table thead th[aria-sort]') ?"
                                          " document.querySelector('#lines-table thead th[aria-sort]').cellIndex : -1")
        if order != column:
            raise RuntimeError("#sort=%d did not sort the page (sorted column: %s)" % (column, order))
    finally:
        browser.close()
    return figures


def measure(page, column=5, repeats=3):
    """The best of each figure over `repeats` fresh browsers."""
    best = {}
    for _ in range(repeats):
        for k, v in one_run(page, column).items():
            best[k] = min(best.get(k, v), v)
    return best


def main():
    args = sys.argv[1:]
    repeats = 3
    if args[:1] == ["--repeats"]:
        repeats = int(args[1])
        args = args[2:]
    if not 1 <= len(args) <= 2:
        sys.exit(__doc__)
    column = int(args[1]) if len(args) > 1 else 5
    for k, v in measure(args[0], column, repeats).items():
        print("%-7s %7.3f s" % (k, v))


if __name__ == "__main__":
    main()
