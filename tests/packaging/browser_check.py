#!/usr/bin/env python3
"""Renders the -H listing of a few inputs inside <pre> in headless Chromium
and checks that the text a reader sees is the -C listing of the same bytes:
the entities must undo themselves and nothing else may change. Then makes
the manual's web page as the Windows build does and checks how Chromium
shows it (manual_html_check)."""

import argparse
import os
import re
import sys
import tempfile

from checks import fail, need_tool, read, render, run
from manual_html_check import check_manual_html

PAGE_HEAD = b'<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>listing</title></head><body>\n'

# Hex-encodes what the reader sees of each listing (innerText, which
# follows the rendering) and the text the parser made of it (textContent),
# so the dumped page carries both without being escaped again.
PAGE_SCRIPT = b"""<script>
function codes(text) {
  return Array.from(text, c => c.codePointAt(0).toString(16).padStart(6, "0")).join("");
}
for (const pre of document.querySelectorAll("pre")) {
  for (const [kind, text] of [["seen", pre.innerText], ["parsed", pre.textContent]]) {
    const out = document.createElement("div");
    out.id = kind + "-" + pre.id;
    out.textContent = codes(text);
    document.body.appendChild(out);
  }
}
</script>
"""


def fixtures(source):
    return {
        "anchor": bytes.fromhex("3c 61 20 68 72 65 66 3d 22 78 22 3e 26 3c 2f 61 3e"),
        "quotes": b'"' * 16,
        "all-bytes": bytes(range(256)),
        "text-file": read(os.path.join(source, "README.md")),
    }


def listing(program, options, data):
    return run([program] + options, input=data).stdout


def decoded(dom, element_id):
    match = re.search(r'<div id="%s">([0-9a-f]*)</div>' % re.escape(element_id), dom)
    if not match:
        fail("the page has no result for " + element_id)
    hex_codes = match.group(1)
    return "".join(chr(int(hex_codes[i:i + 6], 16)) for i in range(0, len(hex_codes), 6))


def first_difference(shown, expected):
    shown_lines = shown.split("\n")
    expected_lines = expected.split("\n")
    for number, (seen, wanted) in enumerate(zip(shown_lines, expected_lines), 1):
        if seen != wanted:
            return "line %d reads\n  %r\nnot as in the -C listing\n  %r" % (number, seen, wanted)
    return "the page shows %d lines, the -C listing %d" % (len(shown_lines), len(expected_lines))


def manual_page(cmake, source, folder):
    """The manual's web page, made by the Windows build's own step."""
    page = os.path.join(folder, "bytesight.html")
    run([cmake, "-DMANDOC=" + need_tool("mandoc", "mandoc"),
         "-DPAGE=" + os.path.join(source, "packaging", "bytesight.1"),
         "-DSTYLE=" + os.path.join(source, "packaging", "manual.css"), "-DOUTPUT=" + page,
         "-P", os.path.join(source, "cmake", "manual_html.cmake")])
    return read(page)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    arguments = parser.parse_args()
    chromium = need_tool("chromium", "chromium", override="BYTESIGHT_CHROMIUM")
    inputs = fixtures(arguments.source)
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "listing.html")
        with open(page, "wb") as handle:
            handle.write(PAGE_HEAD)
            for name, data in inputs.items():
                html_listing = listing(arguments.program, ["-H"], data)
                if not html_listing.isascii():
                    fail("the -H listing of %s is not ASCII" % name)
                # Nothing between <pre> and the listing: a line feed there
                # would be dropped by the parser and hide a missing one.
                handle.write(b'<pre id="%s">%s</pre>\n' % (name.encode(), html_listing))
            handle.write(PAGE_SCRIPT + b"</body></html>\n")
        dom = render(chromium, page)
    failures = []
    for name, data in inputs.items():
        expected = listing(arguments.program, ["-C"], data).decode("ascii")
        for kind in ("seen", "parsed"):
            shown = decoded(dom, "%s-%s" % (kind, name))
            if shown != expected:
                failures.append("%s (%s): %s" % (name, kind, first_difference(shown, expected)))
    if failures:
        fail("\n".join(failures))
    print("browser: %d -H listings read in Chromium as their -C listings" % len(inputs))
    with tempfile.TemporaryDirectory() as folder:
        examples, anchors = check_manual_html(manual_page(arguments.cmake, arguments.source,
                                                          folder), arguments.source)
    print("browser: the manual's web page shows every option, %d example lines and the "
          "Windows section, with and without its style, and draws %d headings and option "
          "names as text" % (examples, anchors))


if __name__ == "__main__":
    sys.exit(main())
