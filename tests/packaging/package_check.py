#!/usr/bin/env python3
"""Makes the package with CPack and checks it: the Debian package's control
fields, its file list and that what it unpacks is the program, the
compressed manual page and the licence; for Windows, that the .zip holds
the program, the README and the licence side by side."""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile
import zipfile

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


def check_rights_notice(program, source):
    """The version text's rights notice names the holder and licence of LICENSE."""
    licence = read(os.path.join(source, "LICENSE")).decode().splitlines()
    holder = next(line for line in licence if line.startswith("Copyright"))
    version = run(program).stdout.decode()
    if holder not in version or licence[0] not in version:
        fail("the version text does not say %r and %r:\n%s" % (holder, licence[0], version))


def check_zip(arguments):
    with tempfile.TemporaryDirectory() as folder:
        run([arguments.cpack, "-G", "ZIP", "-B", folder], cwd=arguments.build)
        name = "bytesight-%s-windows-x86.zip" % arguments.version
        if name not in os.listdir(folder):
            fail("cpack made %s, not %s" % (os.listdir(folder), name))
        with zipfile.ZipFile(os.path.join(folder, name)) as archive:
            names = sorted(archive.namelist())
            if names != ["LICENSE", "README.md", "bytesight.exe"]:
                fail("the .zip holds %s" % names)
            for member in ("LICENSE", "README.md"):
                if archive.read(member) != read(os.path.join(arguments.source, member)):
                    fail("the packed %s is not the source's" % member)
            if not archive.read("bytesight.exe").startswith(b"MZ"):
                fail("the packed bytesight.exe is not a Windows program")
    print("package: %s with the program, README.md and LICENSE" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--zip", action="store_true", help="check the Windows .zip")
    arguments = parser.parse_args()
    if arguments.zip:
        return check_zip(arguments)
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
        packaged_program = [os.path.join(unpacked, "usr/bin/bytesight"), "-V"]
        version = run(packaged_program).stdout
        if not version.startswith(b"bytesight %s (" % arguments.version.encode()):
            fail("the packaged program says %r" % version)
        check_rights_notice(packaged_program, arguments.source)
    print("package: %s with the program, manual page and copyright" % packages[0])


if __name__ == "__main__":
    sys.exit(main())
