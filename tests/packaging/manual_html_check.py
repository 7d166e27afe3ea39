"""Checks of the manual's web page, the one the Windows .zip carries: it
loads nothing from elsewhere, shows every option and example to a reader
in Chromium, with its style sheet and without it, and its style draws the
headings and option names as text at a readable width, not as links."""

import html
import html.parser
import json
import os
import re
import tempfile

from checks import fail, need_tool, render, run


class ExternalReferences(html.parser.HTMLParser):
    """Whatever would make a page reach beyond its own file: elements that
    load something, links that leave the page, and style sheets that import
    or load from an address."""

    LOADING = {"link", "script", "img", "iframe", "object", "embed", "base", "source"}

    def __init__(self):
        super().__init__()
        self.found = []
        self.in_style = False

    def handle_starttag(self, tag, attributes):
        self.in_style = tag == "style"
        if tag in self.LOADING:
            self.found.append("<%s>" % tag)
        for name, value in attributes:
            if name in ("src", "href", "srcset", "action") and not (value or "").startswith("#"):
                self.found.append("%s=%r" % (name, value))
            if name == "style" and re.search(r"url\(|@import", value or ""):
                self.found.append("style=%r" % value)

    def handle_endtag(self, tag):
        self.in_style = False

    def handle_data(self, data):
        if self.in_style and re.search(r"url\(|@import", data):
            self.found.append("a style sheet that loads from elsewhere")


# What the reader sees: the page's text, hex-encoded so that the dumped
# page carries it unescaped, and how the style draws the page: each link
# mandoc makes of a heading or an option's name, against the element it
# sits in, and the width of the text in ems.
LOOK_SCRIPT = b"""<script>
const out = document.createElement("div");
out.id = "seen";
out.textContent = Array.from(document.body.innerText,
  c => c.codePointAt(0).toString(16).padStart(6, "0")).join("");
const look = {anchors: [], styled: document.querySelectorAll("head style").length};
for (const anchor of document.querySelectorAll("h1 a, h2 a, dt a")) {
  const own = getComputedStyle(anchor), around = getComputedStyle(anchor.parentElement);
  look.anchors.push({text: anchor.textContent, decoration: own.textDecorationLine,
                     color: own.color, around: around.color});
}
const paragraph = document.querySelector("p");
look.body_color = getComputedStyle(document.body).color;
look.text_width_em = paragraph.getBoundingClientRect().width /
  parseFloat(getComputedStyle(paragraph).fontSize);
const lookOut = document.createElement("div");
lookOut.id = "look";
lookOut.textContent = JSON.stringify(look);
document.body.appendChild(out);
document.body.appendChild(lookOut);
</script>
"""

MANUAL_OPTIONS = ["-C", "-H", "-O", "-R", "-V", "-h"]

# A line of text, in ems of the text's own size: about 80 characters of
# a sans-serif face at most, in a window much wider than that.
WIDEST_TEXT_EM = 50
WINDOW = "1600,1200"


def manual_examples(mandoc, page):
    """The example lines of the manual page as man shows them: its
    commands and what they print."""
    text = re.sub(r".\x08", "", run([mandoc, "-Tutf8", page]).stdout.decode())
    section = text.split("\nEXAMPLES\n", 1)[1]
    section = re.split(r"\n(?=[A-Z])", section, 1)[0]
    lines = [line.strip() for line in section.splitlines()]
    return [line for line in lines if line.startswith("$ ") or re.match(r"[0-9a-f]{2} ", line)
            or re.match(r"[0-9a-f]{6}  ", line)]


def rendered(chromium, page_text):
    """The text a reader sees of the page and what its style makes of it."""
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "bytesight.html")
        with open(page, "wb") as handle:
            handle.write(page_text.replace(b"</body>", LOOK_SCRIPT + b"</body>"))
        dom = render(chromium, page, window=WINDOW)
    codes = re.search(r'<div id="seen">([0-9a-f]*)</div>', dom).group(1)
    seen = "".join(chr(int(codes[i:i + 6], 16)) for i in range(0, len(codes), 6))
    look = json.loads(html.unescape(re.search(r'<div id="look">(.*?)</div>', dom).group(1)))
    return seen, look


def missing_text(seen, examples):
    seen_lines = [" ".join(line.split()) for line in seen.splitlines()]
    # Each option heads an entry of its own: "-h, -?" heads that of -h.
    missing = [option for option in MANUAL_OPTIONS
               if not any(re.match(re.escape(option) + r"\b", line) for line in seen_lines)]
    missing += [line for line in examples if " ".join(line.split()) not in seen_lines]
    if "WINDOWS" not in seen_lines:
        missing.append("the WINDOWS section")
    return missing


def look_problems(look):
    problems = []
    if not look["styled"]:
        problems.append("no style sheet in its head")
    if not look["anchors"]:
        problems.append("no heading or option name is a link to itself, as mandoc makes them")
    links = ["%s (%s, %s in %s)" % (" ".join(anchor["text"].split()), anchor["decoration"],
                                    anchor["color"], anchor["around"])
             for anchor in look["anchors"]
             if anchor["decoration"] != "none" or anchor["color"] != anchor["around"]]
    if links:
        problems.append("%d of its %d headings and option names are drawn as links: %s%s" % (
            len(links), len(look["anchors"]), "; ".join(links[:4]),
            "; ..." if len(links) > 4 else ""))
    if look["anchors"] and look["anchors"][0]["around"] != look["body_color"]:
        problems.append("the headings are %s, the text %s" % (look["anchors"][0]["around"],
                                                              look["body_color"]))
    if look["text_width_em"] > WIDEST_TEXT_EM:
        problems.append("its text runs %.0f em wide in a window %s pixels wide, more than %d" % (
            look["text_width_em"], WINDOW, WIDEST_TEXT_EM))
    return problems


def check_manual_html(page_text, source):
    """The manual's web page opens with no network and reads as the manual
    page, its options, its examples and its Windows section, with the page's
    style and without it, and the style draws it as a page of text."""
    references = ExternalReferences()
    references.feed(page_text.decode("utf-8"))
    if references.found:
        fail("the manual's web page refers elsewhere: %s" % ", ".join(references.found))
    chromium = need_tool("chromium", "chromium", override="BYTESIGHT_CHROMIUM")
    mandoc = need_tool("mandoc", "mandoc")
    examples = manual_examples(mandoc, os.path.join(source, "packaging/bytesight.1"))
    if not examples:
        fail("the manual page shows no examples")
    seen, look = rendered(chromium, page_text)
    problems = look_problems(look)
    missing = missing_text(seen, examples)
    if missing:
        problems.append("it does not show %r" % missing)
    unstyled = re.sub(rb"<style>.*?</style>", b"", page_text, flags=re.S)
    missing = missing_text(rendered(chromium, unstyled)[0], examples)
    if missing:
        problems.append("without its style sheet it does not show %r" % missing)
    if problems:
        fail("the manual's web page in Chromium:\n  " + "\n  ".join(problems))
    return len(examples), len(look["anchors"])
