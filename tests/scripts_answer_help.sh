#!/usr/bin/env bash
# Every script in scripts/ answers --help with its usage and does nothing
# else. Each runs from a copy of the folder, with the commands a script
# could go on to run (package tools, builds, tests) replaced by stubs that
# note their call: it must print its usage, exit 0, call none of them and
# leave the copy as it was.
#   tests/scripts_answer_help.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo" "$work/bin"
cp -r "$source_dir/scripts" "$work/repo/scripts"

calls=$work/calls
for command in apt-get sudo dpkg-query cmake ctest ninja clang clang++ valgrind \
               x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$command" "$calls" >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done

state() { (cd "$work/repo" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N) | md5sum; }

failed=0
for script in "$work"/repo/scripts/*; do
  name=${script##*/}
  case $name in *.supp) continue ;; esac
  interpreter=bash
  head -n 1 "$script" | grep -q python && interpreter=python3
  : >"$calls"
  before=$(state)
  out=$(cd "$work" && PATH="$work/bin:$PATH" Q7411_BUILD_ROOT="$work/repo/build" \
        "$interpreter" "$script" --help 2>&1)
  status=$?
  after=$(state)
  why=()
  [ "$status" -eq 0 ] || why+=("exit status $status")
  printf '%s\n' "$out" | grep -q -- '--help' || why+=("no usage with --help in it")
  [ -s "$calls" ] && why+=("ran $(tr '\n' ';' <"$calls")")
  [ "$before" = "$after" ] || why+=("changed the folder")
  if [ ${#why[@]} -gt 0 ]; then
    echo "FAIL: scripts/$name --help: ${why[*]}"
    printf '%s\n' "$out" | head -n 20
    failed=1
  else
    echo "ok: scripts/$name --help"
  fi
done
exit $failed
