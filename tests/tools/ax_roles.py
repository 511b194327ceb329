#!/usr/bin/env python3
"""Opens a page in headless Chromium and prints how many nodes of its
accessibility tree have each role (not counting ignored ones), one
"ROLE COUNT" line per role, then the names of the images, one a line as
"image NAME". The browser is driven as bench/page_timing.py drives it."""
import collections
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import page_timing  # noqa: E402


def main(page):
    browser = page_timing.Browser()
    try:
        session = browser.page()
        browser.send("Accessibility.enable", session)
        page_timing.navigate(browser, session, "file://" + os.path.abspath(page))
        nodes = browser.send("Accessibility.getFullAXTree", session)["nodes"]
    finally:
        browser.close()
    shown = [n for n in nodes if "role" in n and not n.get("ignored")]
    for role, count in sorted(collections.Counter(n["role"]["value"] for n in shown).items()):
        print(role, count)
    for n in shown:
        if n["role"]["value"] == "image":
            print("image", n.get("name", {}).get("value", ""))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
