#!/usr/bin/env python3
"""Checks what Windows reads from bytesight.exe before it runs a line of it:
the PE headers (32-bit x86 console program for Windows 5.1), the import
table (nothing beyond the committed list, so every new import is noticed
and can be checked against what Windows XP offers), the version record
and the manifest (run as the invoker, long paths, the supported systems);
and its exploit mitigations: ASLR with the relocations it needs, DEP,
terminal-server awareness, no section both writable and executable, and
the stack protector, with the guard our platform code sets up."""

import argparse
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION = 16
RT_MANIFEST = 24

EXPECTED_HEADERS = [
    ("file format", r"file format pei-i386$"),
    ("architecture", r"^architecture: i386,"),
    ("PE32 magic", r"^Magic\s+010b\s+\(PE32\)$"),
    ("operating-system version 5", r"^MajorOSystemVersion\s+5$"),
    ("operating-system version .1", r"^MinorOSystemVersion\s+1$"),
    ("subsystem version 5", r"^MajorSubsystemVersion\s+5$"),
    ("subsystem version .1", r"^MinorSubsystemVersion\s+1$"),
    ("console subsystem", r"^Subsystem\s+00000003\s+\(Windows CUI\)$"),
]

# DllCharacteristics flags the program must set.
REQUIRED_DLL_CHARACTERISTICS = {
    0x0040: "DYNAMIC_BASE (loaded at a random address)",
    0x0100: "NX_COMPAT (data is never run as code)",
    0x8000: "TERMINAL_SERVER_AWARE (objdump calls it TERMINAL_SERVICE_AWARE)",
}
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000

EXPECTED_FIXED_VERSIONS = {"file": (2, 0, 2, 0), "product": (2, 0, 0, 0)}
VFT_APP = 1
EXPECTED_STRINGS = {
    "FileVersion": "2.0.2.0",
    "ProductVersion": "2.0.0.0",
    "ProductName": "bytesight",
    "FileDescription": "Hexadecimal lister",
    "OriginalFilename": "bytesight.exe",
    "LegalCopyright": "Copyright (c) 2026 the bytesight developers. Released under the MIT License.",
}

MANIFEST_NAMESPACES = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "compatibility": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
}
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def check_headers(dump):
    lines = [line.strip() for line in dump.splitlines()]
    problems = []
    for what, pattern in EXPECTED_HEADERS:
        if not any(re.search(pattern, line) for line in lines):
            problems.append("headers: no %s (%s)" % (what, pattern))
    return problems


def pe_headers(image):
    """The file header's characteristics, the optional header's
    DllCharacteristics, the size of the base relocation directory, and each
    section as (name, characteristics)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    section_count, = struct.unpack_from("<H", image, pe + 6)
    optional_size, characteristics = struct.unpack_from("<HH", image, pe + 20)
    optional = pe + 24
    dll_characteristics, = struct.unpack_from("<H", image, optional + 70)
    relocation_size, = struct.unpack_from("<I", image, optional + 96 + 5 * 8 + 4)
    sections = []
    for index in range(section_count):
        header = optional + optional_size + index * 40
        name = image[header:header + 8].rstrip(b"\0").decode("latin-1")
        sections.append((name, struct.unpack_from("<I", image, header + 36)[0]))
    return characteristics, dll_characteristics, relocation_size, sections


def check_mitigations(image, objdump, program):
    characteristics, dll_characteristics, relocation_size, sections = pe_headers(image)
    problems = []
    for flag, what in REQUIRED_DLL_CHARACTERISTICS.items():
        if not dll_characteristics & flag:
            problems.append("mitigations: DllCharacteristics %#06x lacks %s"
                            % (dll_characteristics, what))
    # Without its relocations Windows cannot move the program, whatever
    # DYNAMIC_BASE says.
    if characteristics & IMAGE_FILE_RELOCS_STRIPPED or relocation_size == 0:
        problems.append("mitigations: no base relocations, so the program cannot be moved")
    for name, flags in sections:
        if flags & IMAGE_SCN_MEM_WRITE and flags & IMAGE_SCN_MEM_EXECUTE:
            problems.append("mitigations: section %s is writable and executable" % name)
    # The unstripped build: the guard and failure handler are ours (the
    # import list keeps libssp's out), and protected functions call it.
    symbols = subprocess.run([objdump, "-t", program], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    for name in ("___stack_chk_guard", "___stack_chk_fail", "set_up_stack_guard"):
        if name not in symbols:
            problems.append("stack protector: no %s in the program's symbols" % name)
    disassembly = subprocess.run([objdump, "-d", program], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
    if not re.search(r"\bcall\s+[0-9a-f]+ <___stack_chk_fail>", disassembly):
        problems.append("stack protector: no function calls ___stack_chk_fail")
    return problems


def imports_from_dump(dump):
    """The (DLL, function) pairs of objdump's import tables."""
    imports = set()
    dll = None
    for line in dump.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)$", line)
        if named:
            dll = named.group(1)
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if dll and entry:
            imports.add((dll, entry.group(1)))
        elif line.strip() == "" or line.startswith(" 0") or "Hint/Ord" in line:
            continue
        elif not line.startswith("\t"):
            dll = None
    return imports


def read_expected_imports(path):
    expected = set()
    with open(path) as handle:
        for line in handle:
            line = line.split("#", 1)[0].strip()
            if line:
                dll, function = line.split()
                expected.add((dll, function))
    return expected


def check_imports(dump, expected_path):
    actual = imports_from_dump(dump)
    expected = read_expected_imports(expected_path)
    problems = []
    if not actual:
        problems.append("imports: none found in the dump")
    for dll, function in sorted(actual - expected):
        problems.append("imports: new import %s %s (check that Windows XP has it)"
                        % (dll, function))
    for dll, function in sorted(expected - actual):
        problems.append("imports: %s %s is no longer imported" % (dll, function))
    return problems


def read_resources(image):
    """Maps (type, name) to the data of the first language of each resource."""
    if image[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    section_count = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        raise ValueError("not a PE32 image")
    resource_rva = struct.unpack_from("<I", image, optional + 96 + 2 * 8)[0]
    sections = []
    for index in range(section_count):
        header = optional + optional_size + index * 40
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", image, header + 8)
        sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def file_offset(rva):
        for address, size, pointer in sections:
            if address <= rva < address + size:
                return rva - address + pointer
        raise ValueError("address %#x is in no section" % rva)

    if resource_rva == 0:
        return {}
    base = file_offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * index)
            yield name, target

    resources = {}
    for type_id, type_target in entries(0):
        for name_id, name_target in entries(type_target & 0x7FFFFFFF):
            for _, language_target in entries(name_target & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, base + language_target)
                start = file_offset(data_rva)
                resources.setdefault((type_id, name_id), image[start:start + size])
    return resources


def version_blocks(data, offset=0, end=None):
    """Yields (key, value bytes, value type, children offset, block end) for
    each block of a version record, each block aligned to 32 bits."""
    end = len(data) if end is None else end
    while offset + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if value_type == 1 else value_length
        children = (value_start + value_size + 3) & ~3
        yield key, data[value_start:value_start + value_size], value_type, children, offset + length
        offset = (offset + length + 3) & ~3


def check_version_record(data):
    problems = []
    root = next(version_blocks(data), None)
    if root is None or root[0] != "VS_VERSION_INFO":
        return ["version record: no VS_VERSION_INFO block"]
    _, fixed, _, children, end = root
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    file_type = struct.unpack_from("<I", fixed, 36)[0]
    if signature != 0xFEEF04BD:
        problems.append("version record: bad fixed-information signature %#x" % signature)
    actual = {
        "file": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
        "product": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
    }
    for what, version in EXPECTED_FIXED_VERSIONS.items():
        if actual[what] != version:
            problems.append("version record: %s version %s, expected %s"
                            % (what, actual[what], version))
    if file_type != VFT_APP:
        problems.append("version record: file type %d is not an application" % file_type)

    strings = {}
    for key, _, _, table_start, table_end in version_blocks(data, children, end):
        if key != "StringFileInfo":
            continue
        for _, _, _, string_start, string_end in version_blocks(data, table_start, table_end):
            for name, value, value_type, _, _ in version_blocks(data, string_start, string_end):
                if value_type == 1:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    for name, wanted in EXPECTED_STRINGS.items():
        if strings.get(name) != wanted:
            problems.append("version record: %s is %r, expected %r"
                            % (name, strings.get(name), wanted))
    return problems


def check_manifest(data, committed_path):
    problems = []
    with open(committed_path, "rb") as handle:
        if handle.read() != data:
            problems.append("manifest: the embedded one differs from %s" % committed_path)
    root = ElementTree.fromstring(data)
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                      "v3:requestedExecutionLevel", MANIFEST_NAMESPACES)
    if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        problems.append("manifest: no requestedExecutionLevel asInvoker without UI access")
    long_paths = root.findall("v3:application/v3:windowsSettings/ws2016:longPathAware",
                              MANIFEST_NAMESPACES)
    if [entry.text.strip() if entry.text else "" for entry in long_paths] != ["true"]:
        problems.append("manifest: no single longPathAware true in the 2016 windowsSettings")
    listed = {entry.get("Id") for entry in root.findall(
        "compatibility:compatibility/compatibility:application/compatibility:supportedOS",
        MANIFEST_NAMESPACES)}
    for identifier, name in SUPPORTED_OS.items():
        if identifier not in listed:
            problems.append("manifest: %s is not among the supported systems" % name)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--expected-imports", required=True)
    parser.add_argument("--manifest", required=True, help="the manifest the build embeds")
    options = parser.parse_args()

    dump = subprocess.run([options.objdump, "-p", "-f", options.program], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    problems = check_headers(dump) + check_imports(dump, options.expected_imports)
    with open(options.program, "rb") as handle:
        image = handle.read()
    problems += check_mitigations(image, options.objdump, options.program)
    resources = read_resources(image)
    if (RT_VERSION, 1) in resources:
        problems += check_version_record(resources[(RT_VERSION, 1)])
    else:
        problems.append("resources: no version record")
    if (RT_MANIFEST, 1) in resources:
        problems += check_manifest(resources[(RT_MANIFEST, 1)], options.manifest)
    else:
        problems.append("resources: no manifest with the identifier 1")
    if len([key for key in resources if key[0] == RT_MANIFEST]) > 1:
        problems.append("resources: more than one manifest")

    for problem in problems:
        print("FAIL " + problem)
    print("%s: %d problems" % (options.program, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
