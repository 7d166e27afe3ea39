"""The command-line cases: arguments, standard input and the files in the
working folder, with the standard output, standard error and status that
the program must give, each a Case of tests/driver.py (its fields say
what each means): "platform" keeps a case to one platform, and "skip_on"
maps a platform that cannot produce the case to the reason. Expected
output uses line feeds; the driver turns them into the program's line end
where that differs."""

import os
import re

from driver import Case

SIXTEEN = bytes(range(16))
SIXTEEN_LINE = b"000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
HELLO = b"Hello, World!\n"
HELLO_LINE = (
    b"000000  48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 0a" + b" " * 7 + b" Hello, World!.\n"
)
ANCHOR = bytes.fromhex("3c612068726566 3d2278223e263c2f613e".replace(" ", ""))

HELP = (
    b"Usage: bytesight [OPTION]... [FILE]\n"
    b"Display contents of FILE in hexadecimal.\n"
    b"With no FILE, read standard input.\n"
    b" -C Canonical hex+ASCII display: add display of bytes as printable ASCII chars\n"
    b" -O omit offset column\n"
    b" -H add ASCII display with escaped Html entities (e.g. '&' --> '&amp;')\n"
    b" -R add display of bytes in Raw format\n"
    b" -V display version information and exit\n"
    b" -h display this help and exit\n"
    b"\n"
    b"More info at <https://bytesight.example.org/>\n"
    b"\n"
)


def invalid(character):
    return b"Invalid option -" + character + b"\nTry `bytesight -h' for more information.\n"


def version_text(output):
    import re

    lines = output.replace(b"\r\n", b"\n").split(b"\n")
    if not re.fullmatch(rb"bytesight 2\.1\.0 \([A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d\)",
                        lines[0]):
        return "bad first line %r" % lines[0]
    expected_rest = [
        b"Written by the bytesight developers.",
        b"",
        b"Copyright (c) 2026 the bytesight developers. Released under the MIT License.",
        b"Use this product at your own risk. Provided 'as is'. There is NO warranty;",
        b"not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.",
        b"",
        b"",
    ]
    if lines[1:] != expected_rest:
        return "bad lines after the first: %r" % lines[1:]
    return None


def line_at_16_mib(output):
    lines = output.replace(b"\r\n", b"\n").split(b"\n")
    if len(lines) != 0x100002:
        return "%d lines" % len(lines)
    wanted = b"1000000  ab "
    if lines[0x100000] != wanted:
        return "line at 16 MiB is %r" % lines[0x100000]
    if lines[0xFFFFF] != b"fffff0  " + b"00 " * 16:
        return "line before 16 MiB is %r" % lines[0xFFFFF]
    if lines[-1] != b"":
        return "no line feed at the end"
    return None


# A message goes out whole while it fits the message buffer
# (MessageOut::buffer, read from platform/message_out.h) and in pieces past
# it; a line end that falls on its last byte, a CR LF on Windows, must go
# whole into the next piece.
def message_buffer_size():
    path = os.path.join(os.path.dirname(__file__), "..", "..", "platform", "message_out.h")
    with open(path, encoding="utf-8") as handle:
        return int(re.search(r"\bchar buffer\[(\d+)\];", handle.read()).group(1))


CANNOT_OPEN = b"ERROR: cannot open file '"
# The name whose cannot-open line puts its line feed on the buffer's last
# byte, where a CR LF would begin; the line of a name one shorter ends its
# CR LF there.
NAME_AT_BUFFER_EDGE = message_buffer_size() - len(CANNOT_OPEN) - len(b"'\n")

CASES = [
    # Input and layout
    Case(name="no arguments lists standard input", args=[], stdin=SIXTEEN, stdout=SIXTEEN_LINE),
    Case(name="empty input", args=[], stdin=b"", stdout=b"\n"),
    Case(name="empty input omit offset", args=["-O"], stdin=b"", stdout=b"\n"),
    Case(name="empty input with -H", args=["-H"], stdin=b"", stdout=b" \n"),
    Case(name="seventeen bytes", args=[], stdin=bytes(range(17)),
         stdout=SIXTEEN_LINE + b"000010  10 \n"),
    Case(name="omit offset", args=["-O"], stdin=SIXTEEN,
         stdout=SIXTEEN_LINE[len(b"000000  "):]),
    Case(name="hello world with -C", args=["-C"], stdin=HELLO, stdout=HELLO_LINE),
    Case(name="carriage return and end-of-file character listed as they are", args=["-C"],
         stdin=b"a\r\n\x1a\x00b",
         stdout=b"000000  61 0d 0a 1a 00 62" + b" " * 30 + b"  a....b\n"),
    Case(name="high bytes with -C", args=["-C"], stdin=b"A\xe9\x7f\t",
         stdout=b"000000  41 e9 7f 09 " + b" " * 36 + b" A...\n"),
    Case(name="high bytes with -R", args=["-R"], stdin=b"A\xe9\x7f\t",
         stdout=b"000000  41 e9 7f 09 " + b" " * 36 + b" A\xe9..\n"),
    Case(name="-C with -R is -R", args=["-C", "-R"], stdin=b"\xff", stdout=b"000000  ff " +
         b" " * 45 + b" \xff\n"),
    Case(name="-O with -C", args=["-O", "-C"], stdin=b"ABC",
         stdout=b"41 42 43 " + b" " * 39 + b" ABC\n"),
    Case(name="anchor element with -H", args=["-H"], stdin=ANCHOR,
         stdout=b"000000  3c 61 20 68 72 65 66 3d 22 78 22 3e 26 3c 2f 61 "
         b" &lt;a href=&quot;x&quot;&gt;&amp;&lt;/a\n"
         b"000010  3e " + b" " * 45 + b" &gt;\n"),
    Case(name="-C with -H is -H", args=["-C", "-H"], stdin=b"'\"",
         stdout=b"000000  27 22 " + b" " * 42 + b" '&quot;\n"),
    Case(name="sixteen quotation marks with -H", args=["-H"], stdin=b'"' * 16,
         stdout=b"000000  " + b"22 " * 16 + b" " + b"&quot;" * 16 + b"\n"),
    Case(name="offsets take seven digits from 16 MiB", args=[],
         stdin=bytes(0x1000000) + b"\xab", stdout=line_at_16_mib),

    # Files
    Case(name="file is listed", args=["data.bin"], files={"data.bin": HELLO},
         stdout=b"000000  48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 0a \n"),
    Case(name="options after the file name are ignored", args=["-C", "data.bin", "-O"],
         files={"data.bin": HELLO}, stdout=HELLO_LINE),
    Case(name="second file name is never opened", args=["data.bin", "missing"],
         files={"data.bin": b"\x01"}, stdout=b"000000  01 \n"),
    Case(name="file name with spaces and quotes", args=["it's a \"file\".bin"],
         files={"it's a \"file\".bin": b"\x02"}, stdout=b"000000  02 \n", platform="posix"),
    Case(name="missing file", args=["no such file"],
         stdout=b"ERROR: cannot open file 'no such file'\n", status=1),
    Case(name="directory is refused", args=["."], stdout=b"ERROR: cannot open file '.'\n",
         status=1),
    Case(name="empty file name", args=[""], stdout=b"ERROR: cannot open file ''\n", status=1),
    *[Case(name="missing name of %d characters at the message buffer's edge" % length,
           args=["n" * length], stdout=CANNOT_OPEN + b"n" * length + b"'\n", status=1)
      for length in range(NAME_AT_BUFFER_EDGE - 1, NAME_AT_BUFFER_EDGE + 2)],

    # Texts
    Case(name="-h", args=["-h"], stdout=HELP),
    Case(name="-? works but is not listed", args=["-?"], stdout=HELP),
    Case(name="-C -h lists nothing", args=["-C", "-h"], stdin=b"x", stdout=HELP),
    Case(name="-hx is -h", args=["-hx"], stdout=HELP),
    Case(name="-V", args=["-V"], stdout=version_text),
    Case(name="-V -x is the version", args=["-V", "-x"], stdout=version_text),
    Case(name="-x -V is invalid", args=["-x", "-V"], stderr=invalid(b"x"), status=1),
    Case(name="-c is invalid", args=["-c"], stdin=b"x", stderr=invalid(b"c"), status=1),
    Case(name="--help is invalid", args=["--help"], stderr=invalid(b"-"), status=1),
    Case(name="lone dash writes its NUL", args=["-"], stdin=b"x", stderr=invalid(b"\0"),
         status=1),
    Case(name="invalid after a file-less option", args=["-C", "-v", "missing"],
         stderr=invalid(b"v"), status=1),

    # Names exactly as typed, also where the file system refuses them
    Case(name="file name with spaces and an apostrophe", args=["it's a file.bin"],
         files={"it's a file.bin": b"\x02"}, stdout=b"000000  02 \n"),
    Case(name="wildcard is a name, not a pattern", args=["*.bin"], files={"a.bin": b"\x01"},
         stdout=b"ERROR: cannot open file '*.bin'\n", status=1),
    Case(name="quotes in a name Windows refuses", args=["say \"hi\".bin"],
         stdout=b"ERROR: cannot open file 'say \"hi\".bin'\n", status=1, platform="windows"),
]


# Names beyond ASCII. Windows holds them as UTF-16 and bytesight takes them
# so, whatever the ANSI code page (1252 under the test's wine); POSIX takes
# their bytes (UTF-8 here). A message shows the name as typed on POSIX; on
# Windows each character code page 1252 holds as its byte, and each other
# one as <U+XXXX>, a form no Windows file name can take.
def message_form(name, platform):
    if platform == "posix":
        return name.encode()
    shown = b""
    for character in name:
        try:
            shown += character.encode("cp1252")
        except UnicodeEncodeError:
            shown += b"<U+%04X>" % ord(character)
    return shown


def cannot_open_name(name, platform):
    return b"ERROR: cannot open file '" + message_form(name, platform) + b"'\n"


for platform in ["posix", "windows"]:
    for what, name in [("Cyrillic", "данные.bin"), ("CJK", "数据.bin"),
                       ("outside the BMP", "\U0001d11e.bin"),
                       ("code page 1252", "café.bin"),
                       ("fullwidth hyphen and C", "\uff0dC"),
                       ("fullwidth hyphen and V", "\uff0dV")]:
        CASES += [
            Case(name="%s name %s is listed" % (platform, what), args=[name],
                 files={name: b"\x11", "caf.bin": b"\x22"}, stdout=b"000000  11 \n",
                 platform=platform),
            Case(name="%s name %s missing" % (platform, what), args=[name, "caf.bin"],
                 files={"caf.bin": b"\x22"}, stdout=cannot_open_name(name, platform), status=1,
                 platform=platform),
        ]
    CASES += [
        # The best-fit letter of the ANSI conversion would make it caf.bin.
        Case(name="%s best-fit name lists its own file" % platform, args=["-C", "cāf.bin"],
             files={"cāf.bin": b"a", "caf.bin": b"c"},
             stdout=b"000000  61 " + b" " * 45 + b" a\n", platform=platform),
        Case(name="%s best-fit name missing next to the file it would become" % platform,
             args=["cāf.bin"], files={"caf.bin": b"c"},
             stdout=cannot_open_name("cāf.bin", platform), status=1, platform=platform),
        Case(name="%s fullwidth hyphen is no option before a name" % platform,
             args=["\uff0dC", "-C", "caf.bin"], files={"\uff0dC": b"\x33", "caf.bin": b"c"},
             stdout=b"000000  33 \n", platform=platform),
    ]
    # Only the character after the dash is named: on POSIX its first byte.
    for what, option in [("Cyrillic", "д"), ("code page 1252", "é"),
                         ("outside the BMP", "\U0001d11e")]:
        shown = message_form(option, platform)[:1] if platform == "posix" else \
            message_form(option, platform)
        CASES.append(Case(name="%s invalid option %s" % (platform, what), args=["-" + option + "x"],
                          stderr=invalid(shown), status=1, platform=platform))
