#!/bin/bash
# Builds the release files into dist/, each from a fresh build folder:
#   bytesight_VERSION_{amd64,arm64,armhf,i386}.deb     Debian and Ubuntu
#   bytesight-VERSION-linux-{amd64,arm64}-static.tar.gz any Linux
#   bytesight-VERSION-windows-x86.zip                   Windows XP and later
#   SHA256SUMS                                          of the files above
# Every build runs its tests before its package is made: a build for
# another processor runs the unit tests and the CLI cases under qemu-user
# (the Windows one under wine), then checks the package it makes (lintian
# for the .deb files, the program run from the unpacked .tar.gz).
#
# Usage: packaging/release.sh [--no-tests] [--slow] [--skip-missing] [BUILD]...
#   BUILD          a build to make (the presets below); none: every one
#   --no-tests     build and pack without running the tests
#   --slow         run the slow tests as well (the Windows program's 4 GiB
#                  offsets under wine), unless BYTESIGHT_SKIP_SLOW is set
#   --skip-missing leave out, with a note, the builds whose tools are missing
# SOURCE_DATE_EPOCH, the time every file carries, defaults to the time of
# the last commit, so that two runs on one commit give the same bytes.
# BYTESIGHT_DIST names another folder than dist.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

every_build=(linux-amd64 linux-arm64 linux-armhf linux-i386
             linux-amd64-static linux-arm64-static windows-x86)

# The commands each build needs beyond CMake, Ninja and Python, and the
# Debian packages they come in (README, Releases).
tools_of() {
    case $1 in
        linux-amd64) echo g++ dpkg-shlibdeps ;;
        linux-amd64-static) echo x86_64-linux-gnu-g++ ld.lld ;;
        linux-arm64) echo aarch64-linux-gnu-g++ qemu-aarch64 ;;
        linux-arm64-static) echo aarch64-linux-gnu-g++ qemu-aarch64 ld.lld ;;
        linux-armhf) echo arm-linux-gnueabihf-g++ qemu-arm ;;
        linux-i386) echo i686-linux-gnu-g++ qemu-i386 ;;
        windows-x86) echo i686-w64-mingw32-g++ i686-w64-mingw32-windres wine ;;
        *) echo "release.sh: no build named $1 (builds: ${every_build[*]})" >&2; exit 2 ;;
    esac
}

run_tests=yes
test_filter=(--label-exclude slow)
skip_missing=
builds=()
for argument in "$@"; do
    case $argument in
        --no-tests) run_tests= ;;
        --slow) test_filter=() ;;
        --skip-missing) skip_missing=yes ;;
        -*) echo "release.sh: unknown option $argument" >&2; exit 2 ;;
        *) builds+=("$argument") ;;
    esac
done
[ ${#builds[@]} -gt 0 ] || builds=("${every_build[@]}")

chosen=()
for build in "${builds[@]}"; do
    missing=""
    for tool in $(tools_of "$build"); do
        command -v "$tool" >/dev/null || missing="$missing $tool"
    done
    # Cross builds build GoogleTest from the sources Debian ships.
    if [[ -n "$run_tests" && $build != linux-amd64 && ! -d /usr/src/googletest ]]; then
        missing="$missing /usr/src/googletest"
    fi
    if [ -z "$missing" ]; then
        chosen+=("$build")
    elif [ -n "$skip_missing" ]; then
        echo "release.sh: $build skipped:$missing not found (see README, Releases)"
    else
        echo "release.sh: $build needs$missing (see README, Releases)" >&2
        exit 1
    fi
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
        echo "release.sh: not in a git checkout: set SOURCE_DATE_EPOCH" >&2
        exit 1
    fi
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "release.sh: note: the work tree has changes that are not committed"
    fi
fi
export SOURCE_DATE_EPOCH

dist=${BYTESIGHT_DIST:-dist}
rm -rf "$dist"
mkdir -p "$dist"
jobs=2

for build in "${chosen[@]}"; do
    echo "release.sh: $build"
    folder=build/$build
    rm -rf "$folder"
    if [ -n "$run_tests" ]; then
        cmake --preset "$build"
        cmake --build --preset "$build" --parallel "$jobs"
        # Under wine, test programs that run at the same time collide on
        # std::tmpfile's files (one gets none, or the other's), so the
        # Windows tests run one after another, as its workflow runs them.
        test_jobs=$jobs
        [ "$build" != windows-x86 ] || test_jobs=1
        ctest --preset "$build" --parallel "$test_jobs" "${test_filter[@]}"
    else
        cmake --preset "$build" -DBYTESIGHT_BUILD_TESTS=OFF
        cmake --build --preset "$build" --parallel "$jobs"
    fi
    staging=$(mktemp -d)
    cpack --config "$folder/CPackConfig.cmake" -B "$staging"
    made=("$staging"/*.deb "$staging"/*.tar.gz "$staging"/*.zip)
    if [ ${#made[@]} -ne 1 ]; then
        echo "release.sh: cpack made ${#made[@]} files for $build, not one" >&2
        exit 1
    fi
    mv "${made[0]}" "$dist"/
    rm -rf "$staging"
done

cd "$dist"
export LC_ALL=C  # the files in byte order, whatever the locale
files=(*.deb *.tar.gz *.zip)
[ ${#files[@]} -eq 0 ] || sha256sum -- "${files[@]}" > SHA256SUMS
echo "release.sh: made in $dist/:"
ls -l
