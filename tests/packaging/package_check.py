#!/usr/bin/env python3
"""Makes the Debian package with CPack and checks its control fields, its
file list and that what it unpacks is the program, the compressed manual
page and the licence."""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

from checks import fail, need_tool, read, run

FILES = {
    "./usr/bin/bytesight",
    "./usr/share/man/man1/bytesight.1.gz",
    "./usr/share/doc/bytesight/copyright",
}


def control_fields(dpkg_deb, package):
    info = run([dpkg_deb, "-I", package]).stdout.decode()
    return dict(re.findall(r"^ ([A-Za-z-]+): (.*)$", info, flags=re.M))


def check_contents(dpkg_deb, package):
    listing = run([dpkg_deb, "-c", package]).stdout.decode().splitlines()
    files = {line.split()[-1] for line in listing if not line.startswith("d")}
    if files != FILES:
        fail("the package holds %s, expected %s" % (sorted(files), sorted(FILES)))
    for line in listing:
        mode, owner = line.split()[:2]
        if owner != "root/root":
            fail("not owned by root: " + line)
        if line.endswith("/usr/bin/bytesight") and mode != "-rwxr-xr-x":
            fail("program mode: " + line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()
    dpkg_deb = need_tool("dpkg-deb", "dpkg")
    need_tool("dpkg-shlibdeps", "dpkg-dev")
    with tempfile.TemporaryDirectory() as folder:
        run([arguments.cpack, "-G", "DEB", "-B", folder], cwd=arguments.build)
        packages = [name for name in os.listdir(folder) if name.endswith(".deb")]
        if len(packages) != 1:
            fail("cpack made %s" % packages)
        package = os.path.join(folder, packages[0])

        architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        if packages[0] != "bytesight_%s_%s.deb" % (arguments.version, architecture):
            fail("package file name " + packages[0])
        fields = control_fields(dpkg_deb, package)
        wanted = {"Package": "bytesight", "Version": arguments.version,
                  "Architecture": architecture, "Section": "utils"}
        for name, value in wanted.items():
            if fields.get(name) != value:
                fail("%s is %r, expected %r" % (name, fields.get(name), value))
        if "libc6" not in fields.get("Depends", ""):
            fail("Depends lacks libc6: %r" % fields.get("Depends"))
        check_contents(dpkg_deb, package)

        unpacked = os.path.join(folder, "unpacked")
        run([dpkg_deb, "-x", package, unpacked])
        page = gzip.decompress(read(os.path.join(unpacked, "usr/share/man/man1/bytesight.1.gz")))
        if page != read(os.path.join(arguments.source, "packaging/bytesight.1")):
            fail("the packaged manual page is not packaging/bytesight.1")
        copyright_text = read(os.path.join(unpacked, "usr/share/doc/bytesight/copyright"))
        if copyright_text != read(os.path.join(arguments.source, "LICENSE")):
            fail("the packaged copyright is not LICENSE")
        version = run([os.path.join(unpacked, "usr/bin/bytesight"), "-V"]).stdout
        if not version.startswith(b"bytesight %s (" % arguments.version.encode()):
            fail("the packaged program says %r" % version)
    print("package: %s with the program, manual page and copyright" % packages[0])


if __name__ == "__main__":
    sys.exit(main())
