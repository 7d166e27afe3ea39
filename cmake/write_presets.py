#!/usr/bin/env python3
"""Writes CMakePresets.json: the native, sanitizer, fuzzer and Windows
presets below, and a Debian package and a static program for every
processor of packaging/processors. With --check, only says whether the
file is as this would write it (the presets test)."""

import argparse
import json
import os
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_OPTIONS = {"CMAKE_BUILD_TYPE": "Release", "CMAKE_COMPILE_WARNING_AS_ERROR": "ON"}

FIXED_CONFIGURE = [
    {"name": "default", "displayName": "Release build with g++", "generator": "Ninja",
     "binaryDir": "${sourceDir}/build/default",
     "cacheVariables": dict(BUILD_OPTIONS, CMAKE_CXX_COMPILER="g++",
                            BYTESIGHT_RELEASE_CHECK="ON")},
    {"name": "clang", "displayName": "Release build with clang", "inherits": "default",
     "binaryDir": "${sourceDir}/build/clang",
     "cacheVariables": {"CMAKE_CXX_COMPILER": "clang++", "BYTESIGHT_RELEASE_CHECK": "OFF"}},
    {"name": "sanitize", "displayName": "clang with AddressSanitizer and UndefinedBehaviorSanitizer",
     "inherits": "clang", "binaryDir": "${sourceDir}/build/sanitize",
     "cacheVariables": {
         "CMAKE_BUILD_TYPE": "RelWithDebInfo",
         "CMAKE_CXX_FLAGS": "-fsanitize=address,undefined -fno-sanitize-recover=all "
                            "-fno-omit-frame-pointer",
         "CMAKE_EXE_LINKER_FLAGS": "-fsanitize=address,undefined",
         "BYTESIGHT_SANITIZED": "ON"}},
    {"name": "fuzz", "displayName": "libFuzzer harnesses with clang and the sanitizers",
     "inherits": "clang", "binaryDir": "${sourceDir}/build/fuzz",
     "cacheVariables": {
         "CMAKE_BUILD_TYPE": "RelWithDebInfo",
         "CMAKE_CXX_FLAGS": "-fsanitize=fuzzer-no-link,address,undefined "
                            "-fno-sanitize-recover=all -fno-omit-frame-pointer",
         "CMAKE_EXE_LINKER_FLAGS": "-fsanitize=address,undefined",
         "BYTESIGHT_BUILD_TESTS": "OFF", "BYTESIGHT_BUILD_FUZZERS": "ON"}},
    {"name": "windows-x86",
     "displayName": "Windows program (32-bit x86, XP and later), tested under wine",
     "generator": "Ninja", "binaryDir": "${sourceDir}/build/windows-x86",
     "toolchainFile": "${sourceDir}/cmake/toolchain-i686-w64-mingw32.cmake",
     "cacheVariables": dict(BUILD_OPTIONS)},
    {"name": "linux-base", "hidden": True, "generator": "Ninja",
     "binaryDir": "${sourceDir}/build/${presetName}", "cacheVariables": dict(BUILD_OPTIONS)},
]
UNTESTED = {"fuzz"}  # builds harnesses, run by fuzz/run_fuzzers.sh


def processors():
    """The rows of packaging/processors: debian, machine, triple, qemu,
    static, description."""
    with open(os.path.join(SOURCE, "packaging", "processors"), encoding="utf-8") as handle:
        return [line.split(None, 5) for line in handle.read().splitlines()
                if line.strip() and line[0] != "#"]


def linux_presets():
    dynamic = []
    static = []
    for debian, _, triple, qemu, _, description in processors():
        name = "linux-" + debian
        tested = "built with g++" if qemu == "-" else "tested under " + qemu
        preset = {"name": name, "displayName": "Debian package for %s, %s" % (description, tested),
                  "inherits": "linux-base",
                  "cacheVariables": {"BYTESIGHT_DEBIAN_ARCHITECTURE": debian}}
        # The build machine's own processor builds its package natively.
        if qemu == "-":
            preset["cacheVariables"]["CMAKE_CXX_COMPILER"] = "g++"
        else:
            preset["toolchainFile"] = "${sourceDir}/cmake/toolchain-linux.cmake"
        dynamic.append(preset)
        # The static program takes nothing from the build machine but the
        # compiler, so it is always built through the toolchain file.
        twin = {"name": name + "-static",
                "displayName": "Static program for any %s%s" % (
                    description, "" if qemu == "-" else ", tested under " + qemu),
                "inherits": name, "cacheVariables": {"BYTESIGHT_STATIC": "ON"}}
        if qemu == "-":
            twin["toolchainFile"] = "${sourceDir}/cmake/toolchain-linux.cmake"
            twin["cacheVariables"]["CMAKE_CXX_COMPILER"] = triple + "-g++"
        static.append(twin)
    return dynamic + static


def test_preset(name):
    preset = {"name": name, "configurePreset": name, "inherits": "test-base"}
    if name == "sanitize":
        preset["environment"] = {"UBSAN_OPTIONS": "print_stacktrace=1"}
    if name == "linux-amd64":
        # The native builds above run the slow tests of this processor.
        preset["filter"] = {"exclude": {"label": "slow"}}
    return preset


def presets():
    configure = FIXED_CONFIGURE + linux_presets()
    names = [preset["name"] for preset in configure if not preset.get("hidden")]
    tested = [name for name in names if name not in UNTESTED]
    return {
        "version": 6,
        "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
        "configurePresets": configure,
        "buildPresets": [{"name": name, "configurePreset": name} for name in names],
        "testPresets": [{"name": "test-base", "hidden": True,
                         "output": {"outputOnFailure": True}}] +
                       [test_preset(name) for name in tested],
        "workflowPresets": [
            {"name": name,
             "steps": [{"type": "configure", "name": name}, {"type": "build", "name": name}] +
                      ([{"type": "test", "name": name}] if name in tested else [])}
            for name in names],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    path = os.path.join(SOURCE, "CMakePresets.json")
    text = json.dumps(presets(), indent=2) + "\n"
    if parser.parse_args().check:
        with open(path, encoding="utf-8") as handle:
            if handle.read() != text:
                print("FAIL CMakePresets.json is not as cmake/write_presets.py writes it from "
                      "packaging/processors: run it")
                return 1
        print("CMakePresets.json is as packaging/processors makes it")
        return 0
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
