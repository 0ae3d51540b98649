#!/usr/bin/env bash
# scripts/test runs and counts the MinGW-w64 check only where no filter
# (-R, -E, -L, -LE) is given: a filter selects ctest tests, and the check
# is none. It runs in a copy of the scripts with the package query, the
# builds, ctest and the check replaced by stubs: each ctest run reports
# 3 tests passed, the check 20 sources passed.
#   tests/scripts_test_counts.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo" "$work/bin"
cp -r "$source_dir/scripts" "$repo/scripts"
checks=$work/checks
cat >"$repo/scripts/mingw-check" <<EOF
echo check >>"$checks"
echo "mingw: 20 passed, 0 failed"
EOF
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\necho "100%% tests passed, 0 tests failed out of 3"\n' >"$work/bin/ctest"
chmod +x "$work/bin/"*

# The ctest runs: plain, address+undefined, thread, fuzz.
ctest_runs=4
failed=0

# check_counts RUNS_CHECK ARGUMENT...: runs scripts/test with the
# arguments; its total must count the ctest runs, and the check's 20
# sources where it ran (RUNS_CHECK 1).
check_counts() {
  local checked=$1 total expected runs
  shift
  : >"$checks"
  total=$(cd "$repo" && PATH="$work/bin:$PATH" Q7411_BUILD_ROOT="$work/build" \
    bash scripts/test "$@" 2>&1 | sed -n 's/^total: //p')
  expected="$((ctest_runs * 3 + (checked == 1 ? 20 : 0))) passed, 0 failed"
  runs=$(wc -l <"$checks")
  if [ "$total" = "$expected" ] && [ "$runs" -eq "$checked" ]; then
    echo "ok: scripts/test $*: total $total"
  else
    echo "FAIL: scripts/test $*: total \"$total\", expected \"$expected\"; the check ran $runs times"
    failed=1
  fi
}

check_counts 1
check_counts 1 -V
check_counts 1 --repeat until-fail:2
check_counts 0 -R tst_hup
check_counts 0 -E tst_hup
check_counts 0 -L concurrency
check_counts 0 -LE '^faultmatrix$' -VV
exit $failed
