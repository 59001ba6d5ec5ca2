#!/usr/bin/env bash
# A newcomer reads in the README how long each first build takes: the test build of scripts/test.sh
# and the Release build of scripts/run.sh, each in minutes of processor time.
set -u
readme="$(dirname "$0")/../../../README.md"
text=$(tr '\n' ' ' <"$readme" | tr -s ' ')
failures=0
for build in 'The test build takes .{0,40} [0-9]+ minutes of processor time' \
  'The first Release build of `scripts/run.sh` takes about [0-9]+( to [0-9]+)? minutes of processor time'; do
  if ! grep -Eq "$build" <<<"$text"; then
    echo "the README does not say: $build"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
