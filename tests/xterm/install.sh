#!/bin/sh
# npm ci of the browser terminal's pinned xterm.js into the build tree:
#   install.sh NPM DIR
# A registry that cannot be reached (no network, a proxy whose certificate
# this machine does not trust) leaves the browser tests skipped with the
# reason, not the build failed; DIR/npm.log says why.
npm=$1 dir=$2
if ! "$npm" ci --prefix "$dir" --no-audit --no-fund --loglevel=error >"$dir/npm.log" 2>&1; then
  echo "warning: npm ci failed, so the browser terminal tests will be skipped:" >&2
  tail -n 3 "$dir/npm.log" >&2
fi
exit 0
