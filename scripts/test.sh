#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Skipped where the caller has just run it (.ci/run does).
[ "${VANTORELL_SETUP_DONE:-}" = 1 ] || bash scripts/setup.sh

build=${VANTORELL_TEST_BUILD:-build/test}
jobs=$(nproc)
echo "build: configuring the test build in $build…"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTORELL_SANITIZE=ON -DVANTORELL_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$jobs"

# Three tests read recorded responses and documents from the shared test data beside the clone.
testdata=${VANTORELL_TESTDATA:-$root/../shared/testdata}
if [ ! -d "$testdata" ]; then
  echo "test: the shared test data ($testdata) is not here, so these skip:" \
    "OpenverseTest.ReadsTheServiceResponse, DiscoverEndToEnd.SearchPreviewAndAddTwo," \
    "FinalCutDocument.ValidAgainstTheDocumentType"
fi

export QT_QPA_PLATFORM=offscreen
run_tests="cd '$build' && ctest --output-on-failure -j $jobs --timeout 900"
# The keychain tests need a Secret Service on a session bus; everything else runs without one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  run_tests="dbus-run-session --dbus-daemon='$root/tests/support/private-bus-daemon.sh' -- bash -c \"$run_tests\""
fi
status=0
eval "$run_tests" || status=$?
# ctest counts a skipped test as passed in its summary line: say which ones skipped, and why.
python3 scripts/skipped-tests.py "$build"
exit $status
