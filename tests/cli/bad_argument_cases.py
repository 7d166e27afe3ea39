"""Argument vectors no one types on purpose: every byte value as the option
character, arguments of 100 KB, thousands of arguments, and file names with
spaces, quotes, line feeds, format directives and bytes that are not UTF-8.
Same form as cases.py; arguments and names are text with each byte that is
not UTF-8 kept as a surrogate, so they reach the POSIX program byte for
byte. The Windows program gets them as UTF-16, through wine's UTF-8
conversion."""

import os
from dataclasses import replace

from cases import HELP, Case, invalid, message_form, version_text

STDIN = b"<A\xe9"
OPTION_LISTINGS = {
    "C": b"000000  3c 41 e9 " + b" " * 39 + b" <A.\n",
    "H": b"000000  3c 41 e9 " + b" " * 39 + b" &lt;A.\n",
    "R": b"000000  3c 41 e9 " + b" " * 39 + b" <A\xe9\n",
    "O": b"3c 41 e9 \n",
}


def text(raw):
    return os.fsdecode(raw)


def option_character_case(value):
    """-X for one byte value X: only the byte after the dash decides."""
    character = bytes([value])
    letter = chr(value)
    if letter in "?h":
        expected = dict(stdout=HELP)
    elif letter == "V":
        expected = dict(stdout=version_text)
    elif letter in OPTION_LISTINGS:
        expected = dict(stdout=OPTION_LISTINGS[letter])
    else:
        expected = dict(stderr=invalid(character), status=1)
    return Case(name="option byte 0x%02x" % value, args=[text(b"-" + character)], stdin=STDIN,
                skip_on={"windows": NOT_UTF8} if value >= 0x80 else {}, **expected)


def cannot_open(raw_name):
    return b"ERROR: cannot open file '" + raw_name + b"'\n"


ODD_NAMES = [
    b"a name with spaces",
    b" leading and trailing space ",
    b"it's \"quoted\" `twice`",
    b"\nleading line feed",
    b"tab\there and\rcarriage return",
    b"%s%n%x%%",
    b"back\\slash",
    b"caf\xc3\xa9 \xe2\x82\xac.bin",  # UTF-8
    b"\xe9t\xe9 \xff\xfe.bin",  # not UTF-8
    b"-starts-with-dash-after-a-name",
]

LONG = 100000
NOT_UTF8 = "wine turns a byte that is not UTF-8 into U+FFFD; Windows arguments are UTF-16"
LONGER_THAN_COMMAND_LINE = "a Windows command line holds at most 32767 characters"
# What a Windows file name cannot hold; wine shows such a Linux name mangled.
NOT_A_WINDOWS_NAME = {
    b" leading and trailing space ": "Windows drops a name's trailing spaces",
    b"it's \"quoted\" `twice`": "a Windows file name holds no quotation mark",
    b"\nleading line feed": "a Windows file name holds no control character",
    b"tab\there and\rcarriage return": "a Windows file name holds no control character",
    b"back\\slash": "a backslash separates folders on Windows",
}

CASES = [option_character_case(value) for value in range(1, 256)]

# Long arguments within what a Windows command line holds.
CASES += [replace(case, platform="windows") for case in [
    Case(name="30 KB file name", args=["x" * 30000], stdout=cannot_open(b"x" * 30000), status=1),
    Case(name="30 KB option argument", args=["-C" + "x" * 30000], stdin=STDIN,
         stdout=OPTION_LISTINGS["C"]),
    Case(name="the file then 3000 missing names", args=["data.bin"] + ["missing"] * 3000,
         files={"data.bin": b"\x02"}, stdout=b"000000  02 \n"),
]]

CASES += [replace(case, skip_on={"windows": LONGER_THAN_COMMAND_LINE}) for case in [
    Case(name="100 KB file name", args=["x" * LONG], stdout=cannot_open(b"x" * LONG), status=1),
    # Far past the longest path the system opens, though every part exists.
    Case(name="100 KB path to a file that exists", args=["./" * (LONG // 2) + "data.bin"],
         files={"data.bin": b"\x01"},
         stdout=cannot_open(b"./" * (LONG // 2) + b"data.bin"), status=1),
    Case(name="100 KB option argument", args=["-C" + "x" * LONG], stdin=STDIN,
         stdout=OPTION_LISTINGS["C"]),
    Case(name="100 KB invalid option", args=["-q" + "x" * LONG], stderr=invalid(b"q"), status=1),
    Case(name="the file then 5000 missing names", args=["data.bin"] + ["missing"] * 5000,
         files={"data.bin": b"\x02"}, stdout=b"000000  02 \n"),
]]

CASES += [
    Case(name="5000 options then an invalid one", args=["-C"] * 5000 + ["-x"],
         stderr=invalid(b"x"), status=1),
    Case(name="5000 options then the file", args=["-O"] * 2500 + ["-H"] * 2500 + ["data.bin"],
         files={"data.bin": b'"'}, stdout=b"22 " + b" " * 45 + b" &quot;\n"),
    Case(name="5000 options then help", args=["-R"] * 5000 + ["-h", "-x"], stdout=HELP),
]

for raw in ODD_NAMES:
    if raw.startswith(b"-"):
        continue
    skip_on = {"windows": NOT_A_WINDOWS_NAME[raw]} if raw in NOT_A_WINDOWS_NAME else {}
    CASES.append(Case(name="file named %r" % raw, args=[text(raw)], files={text(raw): b"\x7e"},
                      stdout=b"000000  7e \n", skip_on=skip_on))
    missing = Case(name="missing file named %r" % raw, args=[text(raw), "-C"],
                   stdout=cannot_open(raw), status=1, platform="posix")
    CASES.append(missing)
    try:
        raw.decode()
    except UnicodeDecodeError:
        CASES.append(replace(missing, platform="windows", skip_on={"windows": NOT_UTF8}))
    else:
        CASES.append(replace(missing, platform="windows",
                             stdout=cannot_open(message_form(text(raw), "windows"))))
CASES.append(Case(name="a dashed name after a file is ignored",
                  args=["data.bin", text(ODD_NAMES[-1])], files={"data.bin": b"\x03"},
                  stdout=b"000000  03 \n"))
