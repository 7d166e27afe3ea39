#!/bin/bash
# Builds the Debian source package of dist/ as a distribution's build
# machines build it, and checks what comes out:
#   1. a clean bookworm build chroot, made anew by mmdebstrap from the
#      machine's own apt sources;
#   2. sbuild in that chroot (--chroot-mode=unshare), with the package's
#      tests, as an unprivileged build user;
#   3. lintian --pedantic on the .dsc and the .changes: no error and no
#      warning;
#   4. the autopkgtests (debian/tests) against the installed package, in the
#      same chroot;
#   5. a second build, nocheck, which must give the same .deb and -dbgsym
#      bytes (diffoscope shows where they differ);
#   6. the package against the release's own amd64 .deb, made by CPack from
#      the same commit, and its program's hardening by hardening-check
#      (tests/packaging/debian_route_check.py).
# The results and logs are copied into build/debian-source/ of the
# checkout the script is in. Each step prints the seconds it took.
#
# Usage: packaging/build_debian_source_package.sh [DIST]
#   DIST  the folder that holds the .dsc, its tarballs and the CPack amd64
#         .deb (default: dist of the checkout)
# Run as root, which sbuild's unshare mode cannot build as (root has no
# subordinate ids): the build user, BYTESIGHT_BUILD_USER (default
# bytesight-builder), is made with useradd -m, which gives it its
# subordinate ids, unless it exists. BYTESIGHT_BUILD_JOBS sets the build's
# parallel=N (default: the number of cores).
#
# The build user needs nothing of the checkout's, nor of the caller's
# output: what it reads is copied into a work folder of its own, its tools
# run there and write their logs into files it makes, which are copied into
# the results. So the checkout may be in a folder that user cannot enter
# (root's home), and the caller's output a file, pipe or terminal of root's.
set -euo pipefail
shopt -s nullglob
# The work folder, its copies and the build user's tools get the modes a
# build machine gives them, whatever the caller's umask: under 077, the
# autopkgtest testbed's apt cannot write to its /dev/null.
umask 022
dist=$(realpath "${1:-$(dirname "$0")/../dist}")
cd "$(dirname "$0")/.."
source_folder=$PWD
user=${BYTESIGHT_BUILD_USER:-bytesight-builder}
jobs=${BYTESIGHT_BUILD_JOBS:-$(nproc)}
results=$source_folder/build/debian-source
suite=bookworm

dscs=("$dist"/bytesight_*.dsc)
if [ "${#dscs[@]}" -ne 1 ]; then
    echo "build_debian_source_package.sh: ${#dscs[@]} .dsc files in $dist, not one" >&2
    exit 1
fi
dsc_name=$(basename "${dscs[0]}")
debian_version=${dsc_name#bytesight_}
debian_version=${debian_version%.dsc}
architecture=$(dpkg --print-architecture)

# The chroot's packages come from the mirror this machine's apt uses.
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $0 !~ /security/ { print $2; exit }' /etc/apt/sources.list)
fi

step_started=0
start_step() {
    step_started=$(date +%s)
    echo "build_debian_source_package.sh: $1"
}
end_step() {
    echo "build_debian_source_package.sh: $1 took $(($(date +%s) - step_started)) s"
}

if ! id -u "$user" >/dev/null 2>&1; then
    useradd -m "$user"
fi
home=$(getent passwd "$user" | cut -d: -f6)
if ! grep -q "^$user:" /etc/subuid; then
    echo "build_debian_source_package.sh: $user has no subordinate ids in /etc/subuid," \
         "which sbuild and autopkgtest need to build in a chroot of their own" >&2
    exit 1
fi
# Runs a command as the build user in FOLDER, one of its own, with its
# output in LOG, a file that user makes there. A file, pipe or terminal the
# caller holds is not the build user's to open again by name, as
# autopkgtest does (it tees its messages into /dev/stderr), and lintian
# goes back to the folder it started in. LOG is opened to append, so that
# what autopkgtest writes through its second opening is not written over.
# The temporary files go into /tmp, not into a TMPDIR of the caller's.
as_user() {
    local folder=$1 log=$2
    shift 2
    # shellcheck disable=SC2016  # the build user's shell expands them
    runuser -u "$user" -- env -C "$folder" -u TMPDIR HOME="$home" LC_ALL=C.UTF-8 \
        sh -c 'log=$1; shift; exec "$@" </dev/null >>"$log" 2>&1' sh "$log" "$@"
}

rm -rf "$results"
mkdir -p "$results"
work=$(mktemp -d -p /tmp bytesight-debian-source.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/source" "$work/checked" "$work/nocheck"
cp "${dscs[0]}" "$dist"/bytesight_*.orig.tar.gz "$dist"/bytesight_*.debian.tar.xz "$work/source"/
chown -R "$user:" "$work"

start_step "making a clean $suite chroot from $mirror"
chroot_tarball=$home/.cache/sbuild/$suite-$architecture.tar.zst
as_user "$work" "$work/cache.log" mkdir -p "$home/.cache/sbuild" || { cat "$work/cache.log"; exit 1; }
rm -f "$chroot_tarball"
mmdebstrap --quiet --variant=buildd --mode=root "$suite" "$chroot_tarball" \
    "deb $mirror $suite main" </dev/null
chown "$user:" "$chroot_tarball"
end_step "the chroot"

# Runs sbuild on the .dsc into a folder of the build user's.
build_package() {
    local folder=$1 options=$2
    as_user "$folder" "$folder/sbuild.out" env DEB_BUILD_OPTIONS="$options" \
        sbuild --chroot-mode=unshare --dist="$suite" --arch="$architecture" \
        --no-run-lintian --no-apt-upgrade --no-apt-distupgrade --jobs="$jobs" \
        ${options:+--profiles=nocheck} "$work/source/$dsc_name" ||
        { cat "$folder/sbuild.out"; tail -n 150 "$folder/bytesight_${debian_version}_$architecture.build";
          cp "$folder/sbuild.out" "$folder"/*.build "$results"/ 2>/dev/null || true; exit 1; }
}

start_step "building $dsc_name with sbuild, tests included"
build_package "$work/checked" ""
end_step "sbuild"
log=("$work"/checked/bytesight_"$debian_version"_"$architecture"*.build)
# Every test the build ran ran: none skipped, none left unrun.
if grep -E '\((Skipped|Not Run|Disabled)\)' "${log[0]}"; then
    echo "build_debian_source_package.sh: a test of the package build did not run" >&2
    exit 1
fi
grep -E '^[0-9]+% tests passed' "${log[0]}"
cp "$work"/checked/*.deb "$work"/checked/*.changes "$work"/checked/*.buildinfo \
   "$work"/checked/*.build "$results"/
deb=$results/bytesight_${debian_version}_$architecture.deb

start_step "lintian --pedantic on the .dsc and the .changes"
changes=$work/checked/bytesight_${debian_version}_$architecture.changes
# It fails by itself on an error; a warning fails here.
lintian_status=0
as_user "$work" "$work/lintian.log" \
    lintian --pedantic --display-info --color=never "$work/source/$dsc_name" "$changes" ||
    lintian_status=$?
cp "$work/lintian.log" "$results"/
cat "$results/lintian.log"
[ "$lintian_status" -eq 0 ] || exit 1
if grep -E '^[EW]: ' "$results/lintian.log"; then
    echo "build_debian_source_package.sh: lintian reports an error or a warning" >&2
    exit 1
fi
end_step "lintian"

start_step "the autopkgtests against the built package"
autopkgtest_status=0
as_user "$work" "$work/autopkgtest.log" \
    autopkgtest -U "$work/checked/$(basename "$deb")" "$work/source/$dsc_name" \
    -o "$work/autopkgtest" -- unshare -t "$chroot_tarball" || autopkgtest_status=$?
cp "$work/autopkgtest.log" "$results"/
if [ "$autopkgtest_status" -ne 0 ]; then
    tail -n 100 "$results/autopkgtest.log"
    cp -R "$work/autopkgtest" "$results/autopkgtest" 2>/dev/null || true
    exit 1
fi
cat "$work/autopkgtest/summary"
end_step "autopkgtest"

start_step "building it again, nocheck, to compare the bytes"
build_package "$work/nocheck" "nocheck parallel=$jobs"
end_step "the second sbuild"
different=
for made in "$work"/checked/*.deb; do
    name=$(basename "$made")
    again=$work/nocheck/$name
    sha256sum "$made" "$again" | sed "s|$work/||"
    if ! cmp -s "$made" "$again"; then
        different=yes
        if command -v diffoscope >/dev/null; then
            diffoscope --text "$results/$name.diffoscope.txt" "$made" "$again" || true
            echo "build_debian_source_package.sh: diffoscope's report: $results/$name.diffoscope.txt"
        fi
    fi
done
if [ -n "$different" ]; then
    echo "build_debian_source_package.sh: the two builds differ" >&2
    exit 1
fi
echo "build_debian_source_package.sh: the two builds gave the same .deb and -dbgsym bytes"

cp -R "$work/autopkgtest" "$results/autopkgtest"
chown -R "$(id -u):$(id -g)" "$results"

start_step "the package against the release's own amd64 .deb, and its hardening"
cpack_debs=("$dist"/bytesight_*_"$architecture".deb)
if [ "${#cpack_debs[@]}" -ne 1 ]; then
    echo "build_debian_source_package.sh: no CPack $architecture .deb in $dist" >&2
    exit 1
fi
python3 tests/packaging/debian_route_check.py --cpack "${cpack_debs[0]}" \
    --debhelper "$results/bytesight_${debian_version}_$architecture.deb" --source "$source_folder"
end_step "the comparison"
