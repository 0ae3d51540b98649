#!/usr/bin/env bash
# A script stops what it started, whatever stops it: SIGINT, SIGTERM or
# SIGHUP to the script alone ends its build, harness, simulated headsets,
# fuzz targets, benchmarks or compilers, and the script waits for them.
# Each row starts a script in a copy of the scripts, with stubs for what
# it runs: the package query says everything is installed, a configure
# ends at once, and a build (where the row names cmake) and every other
# work blocks, in a child of its own as ninja does under cmake, until it is
# killed, noting its own and its child's process ids. Once the ids of the
# row's stubs are noted, the script gets the signal; when it has ended, no
# stub nor stub's child may still run, its status must be the signal's
# (128 and its number), and its standard error may hold no complaint of
# bash's.
#   tests/scripts_stop.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
repo=$work/repo
pids=$work/pids
mkdir -p "$repo/fuzz" "$repo/.ci" "$repo/bench" "$repo/src" "$work/bin" "$pids"
cp -r "$source_dir/scripts" "$repo/scripts"
cp "$source_dir/.ci/run" "$repo/.ci/run"
cp "$source_dir/bench/run" "$repo/bench/run"
cp "$source_dir"/fuzz/fuzz_*.cpp "$repo/fuzz/"
cp -r "$source_dir/fuzz/corpus" "$repo/fuzz/corpus"

# A script still running when the test ends (killed for taking too long)
# goes with its process group, and the copy goes.
script_pid=""
cleanup() {
  [ -z "$script_pid" ] || ended "$script_pid" || kill -- "-$script_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# stub PATH: a command that prints what $STUB_PRINTS writes (ports, for
# headsetsim) and blocks until it is killed, in a child of its own, as
# ninja under cmake. The child ends half a second after SIGTERM (as a fuzz
# target that writes its statistics first), so that a script that does not
# wait for it leaves it running, and notes the stub's id and its own in
# pids/NAME once it is ready for the signal.
stub() {
  local path=$1 noted=$pids/${1##*/}
  mkdir -p "$(dirname "$path")"
  cat >"$path" <<EOF
#!/bin/sh
sh -c 'trap "sleep 0.5; exit 143" TERM; sleep infinity &
  echo "\$PPID \$\$" >"$noted.new" && mv "$noted.new" "$noted"; wait' &
${STUB_PRINTS:-}
wait
EOF
  chmod +x "$path"
}

printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
# A build blocks where the row names cmake-build; configure and install
# end at once.
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
case " \$*,\$STUB_BLOCKS," in *" --build "*,cmake-build,*) exec "$work/bin/cmake-build" ;; esac
exit 0
EOF
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"
stub "$work/bin/cmake-build"
stub "$work/bin/ctest"
stub "$work/bin/x86_64-w64-mingw32-g++-posix"
# valgrind runs the command after its options.
printf '#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in --*) shift ;; *) break ;; esac; done\nexec "$@"\n' \
  >"$work/bin/valgrind"
chmod +x "$work/bin/valgrind"

# The tools, where demo and soak run them (build/plain), and the fuzz
# targets and benchmarks under the build root, Q7411_BUILD_ROOT=build: a
# relative one, taken from the current directory.
tools=$repo/build/plain/tools
STUB_PRINTS='for a; do case $a in --headset) ;; *)
  n=${a##*count=}; case $a in *count=*) n=${n%%,*} ;; *) n=1 ;; esac
  while [ "$n" -gt 0 ]; do echo "q7411-$(echo "${a%%,*}" | tr a-z A-Z) /dev/pts/9$n"; n=$((n - 1)); done ;;
esac; done' stub "$tools/headsetsim/headsetsim"
stub "$tools/harness/harness"
mkdir -p "$tools/examplefolder"
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$tools/examplefolder/examplefolder"
chmod +x "$tools/examplefolder/examplefolder"
for source in "$repo"/fuzz/fuzz_*.cpp; do
  stub "$repo/build/fuzz/fuzz/$(basename "$source" .cpp)"
done
for source in "$source_dir"/bench/bench_*.cpp; do
  stub "$repo/build/bench/bench/$(basename "$source" .cpp)"
done
# A build folder for mingw-check with one source under src/.
mkdir "$repo/configured"
echo "[{\"directory\": \"$repo\", \"command\": \"c++ -c $repo/src/a.cpp\", \"file\": \"$repo/src/a.cpp\"}]" \
  >"$repo/configured/compile_commands.json"

# Whether process $1 has ended: gone, or a zombie that nobody collects.
ended() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  [[ ${line##*) } == Z* ]]
}

# Ends the process group of process $1, which a stub left running: the
# group that the script gave the stub.
kill_group_of() {
  local line fields
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  read -r -a fields <<<"${line##*) }"
  kill -s KILL -- "-${fields[2]}" 2>/dev/null
}

# A guard against a script that does not end after the signal; no
# measure of speed.
hang_bound_s=120

failed=0

# check SIGNAL STUBS SCRIPT ARGUMENT...: STUBS, the stubs that must be
# running (comma-separated), the last of which the script starts.
check() {
  local signal=$1 stubs=$2 script=$3
  shift 3
  local why=() name pid status
  rm -f "$pids"/*
  # Job control gives the script a process group of its own, as a
  # terminal does, and leaves SIGINT to it (bash ignores it for a
  # background command otherwise); env undoes an ignored signal
  # inherited from whoever runs the test.
  set -m
  (cd "$repo" && exec env --default-signal=HUP,INT,TERM PATH="$work/bin:$PATH" \
     Q7411_BUILD_ROOT=build QT_QPA_PLATFORM=offscreen STUB_BLOCKS="$stubs" \
     bash "$repo/$script" "$@" </dev/null >"$work/out" 2>"$work/err") &
  script_pid=$!
  set +m
  for name in ${stubs//,/ }; do
    until [ -f "$pids/$name" ] || ended "$script_pid"; do
      sleep 0.05
    done
  done
  for name in ${stubs//,/ }; do
    [ -f "$pids/$name" ] || why+=("$name did not start")
  done
  kill -s "$signal" "$script_pid"
  local guard=$((SECONDS + hang_bound_s))
  until ended "$script_pid" || [ "$SECONDS" -ge "$guard" ]; do
    sleep 0.05
  done
  if ! ended "$script_pid"; then
    why+=("did not end")
    kill -s KILL -- "-$script_pid"
  fi
  wait "$script_pid"
  status=$?
  script_pid=""
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || why+=("exit status $status")
  for name in "$pids"/*; do
    [ -f "$name" ] || continue
    for pid in $(cat "$name"); do
      ended "$pid" || { why+=("${name##*/} ($pid) still runs"); kill_group_of "$pid"; }
    done
  done
  grep -qE ': line [0-9]+: ' "$work/err" && why+=("bash complained: $(grep -m 1 -E ': line [0-9]+: ' "$work/err")")
  if [ ${#why[@]} -gt 0 ]; then
    echo "FAIL: SIG$signal to $script $* while $stubs ran: ${why[*]}"
    tail -n 5 "$work/out" "$work/err"
    failed=1
  else
    echo "ok: SIG$signal to $script $* while $stubs ran (status $status)"
  fi
}

# SIGNAL STUBS SCRIPT ARGUMENT...
while read -r -a row; do
  check "${row[@]}"
done <<'TABLE'
TERM cmake-build scripts/demo
HUP cmake-build scripts/demo
INT cmake-build scripts/demo
TERM headsetsim,harness scripts/demo
HUP headsetsim,harness scripts/demo
TERM cmake-build scripts/example-folder new
HUP cmake-build scripts/example-folder new
INT cmake-build scripts/example-folder new
TERM cmake-build scripts/run
TERM cmake-build scripts/soak --part one --cycles 1
HUP cmake-build scripts/soak --part one --cycles 1
HUP headsetsim,harness scripts/soak --part one --cycles 1
TERM headsetsim,harness scripts/soak --part four --cycles 1
INT headsetsim,harness scripts/soak --part valgrind --valgrind-cycles 1
TERM cmake-build scripts/fuzz-campaign 10 fuzz_hup
TERM fuzz_hup,fuzz_fifo scripts/fuzz-campaign 10 fuzz_hup fuzz_fifo
HUP fuzz_hup,fuzz_fifo scripts/fuzz-campaign 10 fuzz_hup fuzz_fifo
INT fuzz_hup scripts/fuzz-campaign 10 fuzz_hup
TERM cmake-build scripts/test
HUP ctest scripts/test
TERM cmake-build .ci/run
TERM ctest scripts/fault-matrix
HUP cmake-build scripts/fault-matrix
TERM cmake-build bench/run
HUP bench_cost bench/run bench_cost
TERM x86_64-w64-mingw32-g++-posix scripts/mingw-check configured
HUP x86_64-w64-mingw32-g++-posix scripts/mingw-check configured
TABLE
exit $failed
