#!/usr/bin/env bash
# Root ignores permission bits, so tests of unreadable folders, read-only
# files and the like skip themselves as root. Where the suite runs as root
# this runs them once more as the unprivileged user nobody.
set -euo pipefail
exe=$1
filter=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: these cases already ran in the main test run"
  exit 0
fi
if ! command -v setpriv >/dev/null; then
  echo "setpriv is missing (util-linux); cannot drop privileges"
  exit 1
fi
cd /tmp
# A place for the records of unfinished rewrites and the journal of the
# jobs the tests run: nobody has no home.
state=$(mktemp -d /tmp/sorvane-state-XXXXXX)
chown 65534:65534 "$state"
trap 'rm -rf "$state"' EXIT
setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env \
  env TMPDIR=/tmp PATH=/usr/bin:/bin XDG_STATE_HOME="$state" "$exe" --gtest_filter="$filter"
