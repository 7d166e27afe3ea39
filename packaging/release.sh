#!/bin/bash
# Builds the release files into dist/, each from a fresh build folder:
#   bytesight_VERSION_ARCH.deb                   Debian and Ubuntu
#   bytesight-VERSION-linux-ARCH-static.tar.gz   any Linux
#   bytesight-VERSION-windows-x86.zip            Windows XP and later
#   bytesight-VERSION.tar.gz                     the source, from the commit
#   bytesight_VERSION.orig.tar.gz                the same bytes, for dpkg-source
#   bytesight_VERSION-REVISION.dsc               the Debian source package
#   bytesight_VERSION-REVISION.debian.tar.xz     and its debian/ folder
#   SHA256SUMS                                   of the files above
# for every Debian release processor ARCH (packaging/processors); the
# source files are the build named source. Every
# build runs its tests before its package is made: a build for another processor runs the unit tests and the CLI
# cases under qemu-user (the Windows one under wine), then checks the
# package it makes (lintian and hardening-check for the .deb files, the
# program run from the unpacked .tar.gz). A static program's build runs the
# tests of the program; the unit tests of its library run in the .deb build
# of its processor, so it builds no GoogleTest of its own.
#
# The builds are made one after another, each with every core; their tests
# then run side by side, since much of their time is spent starting
# emulators and waiting on pipes.
#
# Each build replaces its own file in dist/, of whatever version, and leaves
# the files of the other builds there; SHA256SUMS is then written anew for
# every release file dist/ holds. A build that fails leaves no file of its
# own in dist/, and no SHA256SUMS is written.
#
# Once the files are made, the figures the README and HACKING give of them
# (sizes, what they need, the amd64 package's files) are checked against
# them (tests/packaging/release_figures_check.py; its --write puts them into
# the two pages): those of every file once every build is made, else those
# of the files this run made.
#
# Usage: packaging/release.sh [--no-tests] [--slow] [--skip-missing] [BUILD]...
#   BUILD          a build to make (the presets below, or source: the
#                  source release, from the last commit, with git,
#                  gzip and dpkg-source); none: every one
#   --no-tests     build and pack without running the tests
#   --slow         run the slow tests as well (the Windows program's 4 GiB
#                  offsets under wine), unless BYTESIGHT_SKIP_SLOW is set
#   --skip-missing leave out, with a note, the builds whose tools are missing
# SOURCE_DATE_EPOCH, the time every file carries, defaults to the time of
# the last commit, so that two runs on one commit give the same bytes; in an
# unpacked source tarball, which has no git history, to the commit's time
# that git archive wrote into packaging/source_date.
# BYTESIGHT_DIST names another folder than dist; BYTESIGHT_BUILD_JOBS the
# compiler jobs of each build and BYTESIGHT_RELEASE_JOBS the number of
# builds whose tests run at once (both by default the number of cores).
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

# The Debian release processors and how each is built (packaging/processors).
declare -A triple_of=() qemu_of=() static_of=()
processors=()
while read -r debian _ triple qemu static _; do
    [[ -n $debian && $debian != \#* ]] || continue
    processors+=("$debian")
    triple_of[$debian]=$triple
    qemu_of[$debian]=$qemu
    static_of[$debian]=$static
done <packaging/processors
every_build=()
for processor in "${processors[@]}"; do every_build+=("linux-$processor"); done
for processor in "${processors[@]}"; do every_build+=("linux-$processor-static"); done
every_build+=(windows-x86 source)

# The commands each build needs beyond CMake, Ninja and Python, and the
# Debian packages they come in (HACKING.md, What ./test.sh needs).
tools_of() {
    local build=$1 processor=${1#linux-}
    processor=${processor%-static}
    if [ "$build" = windows-x86 ]; then
        echo i686-w64-mingw32-g++ i686-w64-mingw32-windres wine mandoc
        return
    fi
    if [ "$build" = source ]; then
        echo git gzip dpkg-source
        return
    fi
    local tools=()
    # The build machine's own processor builds its package natively.
    if [ "${qemu_of[$processor]}" = - ] && [ "$build" = "linux-$processor" ]; then
        tools+=(g++ dpkg-shlibdeps)
    else
        tools+=("${triple_of[$processor]}-g++")
    fi
    [ "${qemu_of[$processor]}" = - ] || tools+=("${qemu_of[$processor]}")
    if [[ $build = *-static && ${static_of[$processor]} = lld ]]; then
        tools+=(ld.lld)
    fi
    # The i386 package's tests of large files run natively, on the i386 C
    # library's loader (libc6:i386).
    [ "$build" != linux-i386 ] || tools+=(/lib/ld-linux.so.2)
    echo "${tools[@]}"
}

# The release file a build makes, as a pattern that matches it in any
# version.
file_of() {
    local processor=${1#linux-}
    case $1 in
        windows-x86) echo "bytesight-*-windows-x86.zip" ;;
        # The source tarball's version ends in a digit, a static program's
        # name in "static".
        source) echo "bytesight-[0-9]*[0-9].tar.gz bytesight_*.orig.tar.gz bytesight_*.dsc" \
                     "bytesight_*.debian.tar.xz" ;;
        *-static) echo "bytesight-*-linux-${processor%-static}-static.tar.gz" ;;
        *) echo "bytesight_*_$processor.deb" ;;
    esac
}

# A usage error ends the run here, before anything is configured, built or
# deleted.
usage_error() {
    echo "release.sh: $1" >&2
    echo "usage: packaging/release.sh [--no-tests] [--slow] [--skip-missing] [BUILD]..." >&2
    exit 2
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
        -*) usage_error "unknown option $argument" ;;
        *)
            known=
            for build in "${every_build[@]}"; do [ "$argument" != "$build" ] || known=yes; done
            [ -n "$known" ] || usage_error "no build named $argument (builds: ${every_build[*]})"
            builds+=("$argument") ;;
    esac
done
if [ ${#builds[@]} -eq 0 ]; then
    builds=("${every_build[@]}")
    # An unpacked source tarball is the source release itself, with no
    # commit to make one from: a run of every build leaves it out, and
    # only a source build asked for by name fails for want of .git.
    if [ ! -e .git ]; then
        builds=("${builds[@]:0:${#builds[@]}-1}")
        echo "release.sh: source left out: no .git here (an unpacked source release)"
    fi
fi

chosen=()
for build in "${builds[@]}"; do
    missing=""
    for tool in $(tools_of "$build"); do
        command -v "$tool" >/dev/null || missing="$missing $tool"
    done
    # Cross builds build GoogleTest from the sources Debian ships.
    if [[ -n "$run_tests" && $build != linux-amd64 && $build != *-static &&
          ! -d /usr/src/googletest ]]; then
        missing="$missing /usr/src/googletest"
    fi
    # The source release is made from a commit.
    if [[ $build = source && ! -e .git ]]; then
        missing="$missing .git (the source release is made from a git checkout)"
    fi
    if [ -z "$missing" ]; then
        chosen+=("$build")
    elif [ -n "$skip_missing" ]; then
        echo "release.sh: $build skipped:$missing not found (see HACKING.md, What ./test.sh needs)"
    else
        echo "release.sh: $build needs$missing (see HACKING.md, What ./test.sh needs)" >&2
        exit 1
    fi
done

# Only the source folder's own .git counts: an unpacked tarball inside
# another checkout must not take that checkout's time.
uncommitted=
if [ -e .git ] && git log -1 --format=%ct >/dev/null 2>&1; then
    [ -z "$(git status --porcelain --untracked-files=no)" ] || uncommitted=yes
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    recorded=$(cat packaging/source_date 2>/dev/null || true)
    if [ -e .git ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
        [ -z "$uncommitted" ] ||
            echo "release.sh: note: the work tree has changes that are not committed"
    elif [[ $recorded =~ ^[0-9]+$ ]]; then
        SOURCE_DATE_EPOCH=$recorded
        echo "release.sh: no git history: SOURCE_DATE_EPOCH=$recorded, the time of the" \
             "release's commit (packaging/source_date)"
    else
        echo "release.sh: not in a git checkout: set SOURCE_DATE_EPOCH" >&2
        exit 1
    fi
fi
export SOURCE_DATE_EPOCH

# The builds CMake makes; the source release is made from git alone.
make_source=
cmake_builds=()
for build in "${chosen[@]}"; do
    if [ "$build" = source ]; then make_source=yes; else cmake_builds+=("$build"); fi
done

dist=${BYTESIGHT_DIST:-dist}
mkdir -p "$dist" build
# The files these builds make go first, so that a build that fails leaves
# none of its own behind, and SHA256SUMS with them, which would name them.
for build in "${chosen[@]}"; do
    read -ra patterns <<<"$(file_of "$build")"
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2086  # the pattern is there to match
        rm -f -- "$dist"/$pattern
    done
done
rm -f -- "$dist/SHA256SUMS"
cores=$(nproc 2>/dev/null || echo 2)
build_jobs=${BYTESIGHT_BUILD_JOBS:-$cores}
test_slots=${BYTESIGHT_RELEASE_JOBS:-$cores}

configure_options=()
[ -n "$run_tests" ] || configure_options=(-DBYTESIGHT_BUILD_TESTS=OFF)
for build in "${cmake_builds[@]}"; do
    echo "release.sh: building $build"
    rm -rf "build/$build"
    mkdir -p "build/$build"
    cmake --preset "$build" "${configure_options[@]}" >"build/$build/configure.log" 2>&1 ||
        { cat "build/$build/configure.log"; exit 1; }
    cmake --build --preset "$build" --parallel "$build_jobs"
done

# Runs the tests of one build into its folder's tests.log.
test_build() {
    ctest --preset "$1" --parallel 2 "${test_filter[@]}" >"build/$1/tests.log" 2>&1
}

# Waits for one build's tests; a failure shows its log and ends the run
# once the others have finished.
failed=()
declare -A running=()
wait_for_one() {
    local pid
    wait -n -p pid "${!running[@]}" && status=0 || status=$?
    local build=${running[$pid]}
    unset "running[$pid]"
    if [ "$status" -eq 0 ]; then
        echo "release.sh: tests of $build passed ($(grep -a 'tests passed' "build/$build/tests.log"))"
    else
        cat "build/$build/tests.log"
        echo "release.sh: tests of $build failed" >&2
        failed+=("$build")
    fi
}

if [ -n "$run_tests" ]; then
    for build in "${cmake_builds[@]}"; do
        while [ "${#running[@]}" -ge "$test_slots" ]; do wait_for_one; done
        echo "release.sh: testing $build"
        test_build "$build" &
        running[$!]=$build
    done
    while [ "${#running[@]}" -gt 0 ]; do wait_for_one; done
    if [ "${#failed[@]}" -gt 0 ]; then
        echo "release.sh: the tests of ${failed[*]} failed" >&2
        exit 1
    fi
fi

made_files=()
for build in "${cmake_builds[@]}"; do
    staging=$(mktemp -d)
    cpack --config "build/$build/CPackConfig.cmake" -B "$staging" >/dev/null
    made=("$staging"/*.deb "$staging"/*.tar.gz "$staging"/*.zip)
    if [ ${#made[@]} -ne 1 ]; then
        echo "release.sh: cpack made ${#made[@]} files for $build, not one" >&2
        exit 1
    fi
    made_name=$(basename "${made[0]}")
    if [[ $made_name != $(file_of "$build") ]]; then
        echo "release.sh: cpack made $made_name for $build, not $(file_of "$build")" >&2
        exit 1
    fi
    mv "${made[0]}" "$dist"/
    made_files+=("$made_name")
    rm -rf "$staging"
done

# The source release, the commit's files in a pinned form: git archive
# writes them in its tree order, with modes 0644 and 0755 (the umask),
# owner and group 0 and the commit's time as every file's time, and gzip
# -n leaves out the name and time it would add. packaging/source_date
# carries that time into the tarball (export-subst), since it has no git
# history. The Debian source package is made on the same bytes, as the
# orig tarball, with the debian/ folder of the same commit; its changelog
# entry takes the release's SOURCE_DATE_EPOCH as its date, which dpkg then
# gives the Debian build, so that its program's -V shows the time the
# release's other programs show.
if [ -n "$make_source" ]; then
    version=$(sed -n 's/^project(bytesight VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    commit=$(git rev-parse --short HEAD)
    echo "release.sh: making the source release of $version from commit $commit"
    if [ -n "$uncommitted" ]; then
        echo "release.sh: note: the source release holds commit $commit as committed:" \
             "the work tree's changes that are not committed are left out of it"
    fi
    staging=$(mktemp -d)
    git -c tar.umask=0022 archive --format=tar --prefix="bytesight-$version/" HEAD |
        gzip -n -9 >"$staging/bytesight_$version.orig.tar.gz"
    # The modes as the tarball gives them (-p), not as the umask would cut
    # them: dpkg-source packs debian/ with the modes it finds.
    tar -xpzf "$staging/bytesight_$version.orig.tar.gz" -C "$staging"
    unpacked=$staging/bytesight-$version
    cp -pR "$unpacked/packaging/debian" "$unpacked/debian"
    debian_version=$(dpkg-parsechangelog -l "$unpacked/debian/changelog" -S Version)
    if [ "${debian_version%-*}" != "$version" ] || [ "$debian_version" = "$version" ]; then
        echo "release.sh: packaging/debian/changelog is at $debian_version, not" \
             "$version-REVISION" >&2
        exit 1
    fi
    entry_date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
    sed -i "0,/^ -- /s/^\( -- .*>  \).*/\1$entry_date/" "$unpacked/debian/changelog"
    (cd "$staging" && dpkg-source --build "bytesight-$version" >dpkg-source.log 2>&1) ||
        { cat "$staging/dpkg-source.log"; exit 1; }
    cp "$staging/bytesight_$version.orig.tar.gz" "$dist/bytesight-$version.tar.gz"
    mv "$staging/bytesight_$version.orig.tar.gz" "$staging/bytesight_$debian_version.dsc" \
       "$staging/bytesight_$debian_version.debian.tar.xz" "$dist"/
    made_files+=("bytesight-$version.tar.gz" "bytesight_$version.orig.tar.gz"
                 "bytesight_$debian_version.dsc" "bytesight_$debian_version.debian.tar.xz")
    rm -rf "$staging"
fi

source_folder=$PWD
cd "$dist"
export LC_ALL=C  # the files in byte order, whatever the locale
files=(*.deb *.tar.gz *.zip *.dsc *.debian.tar.xz)
[ ${#files[@]} -eq 0 ] || sha256sum -- "${files[@]}" > SHA256SUMS
echo "release.sh: made in $dist/:"
ls -l

# The README gives each file's size and what the files need, HACKING the
# amd64 package's files: those figures must be theirs, for the whole table
# once every file is made.
figures_check=(python3 "$source_folder/tests/packaging/release_figures_check.py"
               --dist "$PWD" --readme "$source_folder/README.md"
               --hacking "$source_folder/HACKING.md")
if [ "${#chosen[@]}" -eq "${#every_build[@]}" ]; then
    "${figures_check[@]}"
elif [ "${#made_files[@]}" -gt 0 ]; then
    "${figures_check[@]}" "${made_files[@]}"
fi
