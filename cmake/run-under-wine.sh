#!/bin/sh
# Runs a Windows program under wine with wine's own messages silenced, so
# that standard output and standard error hold only what the program wrote.
# Usage: run-under-wine.sh ARCH PREFIX PROGRAM [ARGUMENT]...
# PREFIX is the wine prefix (a private C: drive and registry) to run in, and
# ARCH its kind: win32 (32-bit Windows) or win64 (64-bit Windows, where
# 32-bit programs run through WoW64). Wine makes a 64-bit prefix where
# wine64 is installed unless told otherwise, and refuses to run in a prefix
# of another kind than ARCH.
set -e
export WINEARCH="$1"
prefix=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# One locale whatever the caller's: arguments and file names pass between
# Linux and Windows as UTF-8, and the ANSI code page is 1252. A test may
# choose another UTF-8 locale for another console code page.
export LC_ALL="${BYTESIGHT_WINE_LOCALE:-C.UTF-8}"
# No Mono or Gecko: the programs are plain console programs, and wine
# would otherwise offer to install them when it creates the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Creating the prefix takes seconds and is announced on standard error:
# do it once, aside, under a lock so that tests started together wait for it.
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    flock "$prefix.lock" sh -c \
        'test -f "$WINEPREFIX/system.reg" || { wineboot --init && wineserver --wait; } >/dev/null 2>&1'
fi
# The first program of a wine session starts wine's own background
# processes, which inherit its standard output and error and hold them open
# until the session ends, seconds later: whoever waits for the end of the
# output (a test driver) would wait that long for every program. So open
# the session with a program of no interest, detached from them, and keep it
# a while for the programs that follow.
wineserver --persistent=10 </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
