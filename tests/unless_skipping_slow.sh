#!/bin/sh
# Runs a slow test's command, unless BYTESIGHT_SKIP_SLOW is set: then it
# exits with 77, which CTest reports as a skipped test.
if [ -n "${BYTESIGHT_SKIP_SLOW:-}" ]; then
    echo "skipped: BYTESIGHT_SKIP_SLOW is set"
    exit 77
fi
exec "$@"
