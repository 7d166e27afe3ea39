#!/usr/bin/env python3
"""Gives every member of a release archive the owner and mode a release
file carries, whoever packed it and under whatever umask: owner and group
root (0), directories and executables 0755, every other file 0644.

CPack's archive generator records the packing user as every member's owner
(a .zip in its Info-ZIP Unix extra field), and CMake 3.25 has no setting
for it; its Debian generator writes root as the owner of the .deb's
members, but their modes from the umask. Each archive is rewritten in
place, its members' order, names, times and contents as they were: a
.tar.gz's tar headers are patched and the tar compressed again as zlib's
default level does it, which is how CPack compresses it, without a name or
time in the gzip header; the headers of a .zip and of a .deb's ar archive
are patched where they stand, their data untouched. So root's archive
under umask 022 comes out byte for byte as it went in, and every other
one comes out the same as that.

    archive_members.py ARCHIVE...
"""

import gzip
import os
import struct
import sys
import zlib

BLOCK = 512
DIRECTORY, EXECUTABLE, PLAIN = 0o755, 0o755, 0o644
ROOT = b"root"


def release_mode(mode, is_directory):
    """The permission bits a release member gets: the kind of member alone
    decides, never the umask or the packing tree."""
    if is_directory:
        return DIRECTORY
    return EXECUTABLE if mode & 0o111 else PLAIN


def octal_field(old, value):
    """value in the layout of the old field: as many octal digits, then
    the same terminators."""
    digits = len(old.rstrip(b" \0"))
    if old[:1] in (b"\x80", b"\xff") or digits == 0:  # base-256 or empty: plain octal
        digits, old = len(old) - 1, old[:-1] + b"\0"
    written = b"%0*o" % (digits, value)
    if len(written) > digits:
        raise SystemExit("%o does not fit a tar header field of %d digits" % (value, digits))
    return written + old[digits:]


def octal_value(field):
    if field[:1] in (b"\x80", b"\xff"):
        return int.from_bytes(field[1:], "big")
    text = field.strip(b" \0")
    return int(text, 8) if text else 0


def pax_records(data):
    """The records of a pax extended header, as (keyword, value) pairs."""
    records, at = [], 0
    while at < len(data):
        space = data.index(b" ", at)
        length = int(data[at:space])
        keyword, value = data[space + 1:at + length - 1].split(b"=", 1)
        records.append((keyword, value))
        at += length
    return records


def pax_data(records):
    out = b""
    for keyword, value in records:
        body = b" " + keyword + b"=" + value + b"\n"
        length = len(body) + 1
        while len(b"%d" % length) + len(body) != length:
            length += 1
        out += b"%d" % length + body
    return out


PAX_OWNER = {b"uid": b"0", b"gid": b"0", b"uname": ROOT, b"gname": ROOT}


def header(block, mode=None, size=None):
    """A ustar header with root as owner and group, the mode given (or
    as it was), the size given (or as it was), and its checksum anew."""
    block = bytearray(block)
    if mode is not None:
        block[100:108] = octal_field(bytes(block[100:108]), mode)
    if size is not None:
        block[124:136] = octal_field(bytes(block[124:136]), size)
    block[108:116] = octal_field(bytes(block[108:116]), 0)
    block[116:124] = octal_field(bytes(block[116:124]), 0)
    if block[257:262] == b"ustar":
        block[265:297] = ROOT.ljust(32, b"\0")
        block[297:329] = ROOT.ljust(32, b"\0")
    block[148:156] = b" " * 8
    block[148:156] = octal_field(b"000000\0 ", sum(block))
    return bytes(block)


def normalise_tar(data):
    out, at = [], 0
    while at + BLOCK <= len(data):
        block = data[at:at + BLOCK]
        if block == b"\0" * BLOCK:  # the end: the rest is as it was
            out.append(data[at:])
            break
        kind = block[156:157]
        size = octal_value(block[124:136])
        body = data[at + BLOCK:at + BLOCK + size]
        padded = (size + BLOCK - 1) // BLOCK * BLOCK
        at += BLOCK + padded
        if kind in (b"x", b"g"):
            # An extended header that names an owner overrides the ustar one.
            records = [(keyword, PAX_OWNER.get(keyword, value))
                       for keyword, value in pax_records(body)]
            body = pax_data(records)
            out.append(header(block, size=len(body)))
            out.append(body + b"\0" * (-len(body) % BLOCK))
            continue
        if kind in (b"L", b"K"):  # a GNU long name: data, not a member
            out.append(header(block))
        else:
            mode = octal_value(block[100:108])
            out.append(header(block, mode=(mode & ~0o7777) | release_mode(mode, kind == b"5")))
        out.append(data[at - padded:at])
    return b"".join(out)


def normalise_tar_gz(path):
    with open(path, "rb") as handle:
        packed = handle.read()
    tar = normalise_tar(gzip.decompress(packed))
    compressor = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    return compressor.compress(tar) + compressor.flush()


# The extra fields that hold a Unix owner: Info-ZIP's "ux" (a version,
# then each id's size and the id) and the older "Ux" (two 16-bit ids, in
# the local header alone).
UNIX_OWNER_NEW = 0x7875
UNIX_OWNER_OLD = 0x7855
UNIX_SYSTEM = 3


def zip_extra_without_owner(extra):
    extra = bytearray(extra)
    at = 0
    while at + 4 <= len(extra):
        kind, length = struct.unpack_from("<HH", extra, at)
        field = at + 4
        if kind == UNIX_OWNER_NEW and length >= 1:
            inner = field + 1
            for _ in range(2):
                width = extra[inner]
                extra[inner + 1:inner + 1 + width] = bytes(width)
                inner += 1 + width
        elif kind == UNIX_OWNER_OLD and length >= 4:
            extra[field:field + 4] = bytes(4)
        at = field + length
    return bytes(extra)


def normalise_zip(path):
    with open(path, "rb") as handle:
        data = bytearray(handle.read())
    end = data.rfind(b"PK\x05\x06")
    if end < 0:
        raise SystemExit("%s: no end of central directory" % path)
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    if directory == 0xFFFFFFFF:
        raise SystemExit("%s: a zip64 archive" % path)
    at = directory
    for _ in range(count):
        if data[at:at + 4] != b"PK\x01\x02":
            raise SystemExit("%s: no central directory entry at %d" % (path, at))
        made_by, = struct.unpack_from("<H", data, at + 4)
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        attributes, local = struct.unpack_from("<II", data, at + 38)
        name = bytes(data[at + 46:at + 46 + name_length])
        if made_by >> 8 == UNIX_SYSTEM:
            mode = attributes >> 16
            mode = (mode & ~0o7777) | release_mode(mode, name.endswith(b"/"))
            struct.pack_into("<I", data, at + 38, (mode << 16) | (attributes & 0xFFFF))
        extra = at + 46 + name_length
        data[extra:extra + extra_length] = zip_extra_without_owner(data[extra:extra + extra_length])
        if data[local:local + 4] != b"PK\x03\x04":
            raise SystemExit("%s: no local header at %d" % (path, local))
        local_name, local_extra = struct.unpack_from("<HH", data, local + 26)
        extra = local + 30 + local_name
        data[extra:extra + local_extra] = zip_extra_without_owner(data[extra:extra + local_extra])
        at += 46 + name_length + extra_length + comment_length
    return bytes(data)


def ar_field(value, width):
    text = value.encode()
    return text + b" " * (width - len(text))


def normalise_deb(path):
    """The ar archive around the control and data tarballs: each member
    owned by 0 and 0644."""
    with open(path, "rb") as handle:
        data = bytearray(handle.read())
    if not data.startswith(b"!<arch>\n"):
        raise SystemExit("%s: not an ar archive" % path)
    at = 8
    while at + 60 <= len(data):
        if data[at + 58:at + 60] != b"`\n":
            raise SystemExit("%s: no ar member header at %d" % (path, at))
        size = int(data[at + 48:at + 58])
        data[at + 28:at + 34] = ar_field("0", 6)
        data[at + 34:at + 40] = ar_field("0", 6)
        mode = int(data[at + 40:at + 48].strip() or b"0", 8)
        data[at + 40:at + 48] = ar_field("%o" % ((mode & ~0o7777) | release_mode(mode, False)), 8)
        at += 60 + size + (size & 1)
    return bytes(data)


def main(paths):
    for path in paths:
        if path.endswith(".tar.gz") or path.endswith(".tgz"):
            rewritten = normalise_tar_gz(path)
        elif path.endswith(".zip"):
            rewritten = normalise_zip(path)
        elif path.endswith(".deb"):
            rewritten = normalise_deb(path)
        else:
            raise SystemExit("%s: not a .tar.gz, .zip or .deb" % path)
        # Written beside it and renamed over it, so that a full disk leaves
        # the archive CPack made, not half of one.
        with open(path + ".new", "wb") as handle:
            handle.write(rewritten)
        os.replace(path + ".new", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
