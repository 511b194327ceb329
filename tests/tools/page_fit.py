#!/usr/bin/env python3
"""Opens a page in headless Chromium in a window 1280 pixels wide and
prints, one "NAME VALUE" line each: scrollWidth and clientWidth of the
document, the right edge of the lines table's rightmost header, how many
of its headers and of the cells of its numeric columns have text that
does not fit ("clipped", then each such text as "clipped-text TEXT"), and
the summary table's rows as "summary LABEL: VALUE" lines. The browser is
driven as bench/page_timing.py drives it."""
import json
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import page_timing  # noqa: E402

FACTS = """(() => {
  const d = document.documentElement;
  const heads = Array.from(document.querySelectorAll('#lines-table thead th'));
  const clipped = heads.filter(h => h.scrollWidth > h.clientWidth).map(h => h.textContent);
  for (const row of document.querySelectorAll('#lines-table tbody tr'))
    for (const [c, cell] of Array.from(row.cells).entries())
      if (heads[c] && heads[c].classList.contains('n') && cell.scrollWidth > cell.clientWidth)
        clipped.push(cell.textContent);
  const summary = Array.from(document.querySelectorAll('#summary-table tr'))
      .map(tr => tr.cells[0].textContent + ': ' + tr.cells[1].textContent);
  return {scrollWidth: d.scrollWidth, clientWidth: d.clientWidth,
          tableRight: Math.ceil(Math.max(0, ...heads.map(h => h.getBoundingClientRect().right))),
          clipped: clipped, summary: summary};
})()"""


def main(page):
    browser = page_timing.Browser()
    try:
        session = browser.page()
        page_timing.navigate(browser, session, "file://" + os.path.abspath(page))
        facts = browser.evaluate(session, FACTS)
    finally:
        browser.close()
    for key in ("scrollWidth", "clientWidth", "tableRight"):
        print(key, facts[key])
    print("clipped", len(facts["clipped"]))
    for text in facts["clipped"]:
        print("clipped-text", text)
    for line in facts["summary"]:
        print("summary", line)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
