#!/usr/bin/env bash
# The first run of scripts/run.sh, scripts/test.sh and .ci/run is not silent: each says what it
# does before the set-up's package check, and before the build's configure step, and checks the
# packages once. Runs copies of the
# scripts with the package check, the build, the tests and the repository checks stood in for;
# the stand-ins mark where each started in the same output (appended to, as the scripts' own
# output is, so that the order holds even where a script silences a stand-in).
set -u
sources=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/root/scripts" "$work/root/.ci" "$work/bin"
cp "$sources"/scripts/*.sh "$work/root/scripts/"
cp "$sources/.ci/run" "$work/root/.ci/run"
stub() {
  printf '#!/bin/sh\necho "[%s $*]" >>"$MARKS"\n%s\n' "$1" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stub dpkg-query 'echo "install ok installed"'
stub cmake 'if [ "$1" = --build ]; then printf "#!/bin/sh\n" >"$2/vantorell"; chmod +x "$2/vantorell"; else mkdir -p build/release build/test; fi'
stub ctest ''
stub python3 ''
stub git 'echo README.md'

failures=0
for script in scripts/run.sh scripts/test.sh .ci/run; do
  out="$work/out"
  : >"$out"
  # A display is named so that the program (a stand-in) starts at once and no virtual one is made.
  # Run from .ci/run, these checks inherit its word that the set-up has run: not so here.
  (cd "$work/root" && PATH="$work/bin:$PATH" MARKS="$out" DISPLAY=:stand-in DBUS_SESSION_BUS_ADDRESS=stand-in \
    env -u VANTORELL_SETUP_DONE bash "$script" >>"$out" 2>&1)
  status=$?
  first=$(head -n 1 "$out")
  before_configure=$(grep -B 1 -m 1 -F '[cmake -S' "$out" | head -n 1)
  if [ $status -ne 0 ] || [ "$first" != "setup: checking the packages Vantorell needs…" ] ||
    [[ "$before_configure" != "build: configuring the "*" build in build/"*"…" ]]; then
    echo "$script (status $status) did not speak first before the package check and the configure step:"
    cat "$out"
    failures=$((failures + 1))
  fi
  # Each step says so once: .ci/run's set-up is not checked again by scripts/test.sh.
  if [ "$(grep -c '^setup: checking' "$out")" != 1 ]; then
    echo "$script checked the packages more than once:"
    cat "$out"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
