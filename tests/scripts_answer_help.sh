#!/usr/bin/env bash
# Every command the README names answers -h and --help with its usage and
# does nothing else, and refuses wrong arguments with status 2 before it
# installs, builds or runs anything: the scripts in scripts/, bench/run and
# the built tools and benchmarks. Each runs in a copy of the scripts, as its
# current directory, with the commands a script could go on to run (package
# tools, builds, tests) replaced by stubs that note their call: it must
# call none of them and leave the copy as it was. A help goes to standard
# output with nothing on standard error, a refusal the other way round.
#   tests/scripts_answer_help.sh SOURCE_DIR EXECUTABLE...
set -uo pipefail
source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/bench" "$repo/fuzz" "$work/bin"
cp -r "$source_dir/scripts" "$repo/scripts"
cp "$source_dir/bench/run" "$repo/bench/run"
cp "$source_dir"/fuzz/fuzz_*.cpp "$repo/fuzz/"

calls=$work/calls
for command in apt-get sudo dpkg-query cmake ctest ninja clang clang++ valgrind \
               x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$command" "$calls" >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done

# A guard against a command that goes on to serve or measure instead of
# ending; no measure of speed.
hang_bound_s=300

failed=0

# The built tools and benchmarks by name; every benchmark must be given.
declare -A executables
for path in "$@"; do
  executables[${path##*/}]=$path
done
benchmarks=()
for source in "$source_dir"/bench/bench_*.cpp; do
  name=$(basename "$source" .cpp)
  benchmarks+=("$name")
  [ -n "${executables[$name]:-}" ] || { echo "FAIL: no executable given for bench/$name.cpp"; failed=1; }
done

state() { (cd "$repo" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N) | md5sum; }

# Sets command to what runs NAME: a script of the copy as the README
# says (bash scripts/NAME; python3 for a .py file), or a built executable.
resolve() {
  case $1 in
    *.py) command=(python3 "$repo/$1") ;;
    scripts/* | bench/*) command=(bash "$repo/$1") ;;
    *) command=("${executables[$1]:-$1: not given}") ;;
  esac
}

# check STATUS NAME ARGUMENT...: runs the command and says how it failed
# to end with STATUS as a help (0) or a refusal (2) does. A display is
# given, so that run and demo go past their display check; without a
# runtime folder the toolkit's window system says so on standard error
# when it starts, so a help that starts it shows.
check() {
  local expected=$1 name=$2
  shift 2
  local command
  resolve "$name"
  : >"$calls"
  local before after status why=()
  before=$(state)
  (cd "$repo" && env -u XDG_RUNTIME_DIR PATH="$work/bin:$PATH" Q7411_BUILD_ROOT="$repo/build" \
     QT_QPA_PLATFORM=offscreen timeout "$hang_bound_s" "${command[@]}" "$@" \
     </dev/null >"$work/out" 2>"$work/err")
  status=$?
  after=$(state)
  [ "$status" -eq "$expected" ] || why+=("exit status $status")
  if [ "$expected" -eq 0 ]; then
    grep -q -- '--help' "$work/out" || why+=("no usage with --help in it on standard output")
    [ -s "$work/err" ] && why+=("wrote to standard error")
  else
    [ -s "$work/err" ] || why+=("no reason on standard error")
    [ -s "$work/out" ] && why+=("wrote to standard output")
  fi
  [ -s "$calls" ] && why+=("ran $(tr '\n' ';' <"$calls")")
  [ "$before" = "$after" ] || why+=("changed the folder")
  if [ ${#why[@]} -gt 0 ]; then
    echo "FAIL: $name $*: ${why[*]}"
    head -n 20 "$work/out" "$work/err"
    failed=1
  else
    echo "ok: $name $* (status $status)"
  fi
}

# Every command, with either spelling of the help.
names=()
for script in "$repo"/scripts/*; do
  case $script in *.supp) continue ;; esac
  names+=("scripts/${script##*/}")
done
names+=(bench/run "${benchmarks[@]}" headsetsim harness pictures examplefolder)
for name in "${names[@]}"; do
  check 0 "$name" --help
  check 0 "$name" -h
done

# Wrong command lines, NAME ARGUMENT... a line; '' stands for an empty
# argument. scripts/test and
# scripts/demo hand their arguments to ctest and to the harness, and
# scripts/fault-matrix all but its own options to ctest: those judge them.
refusals=$(cat <<'TABLE'
scripts/setup extra
scripts/run extra
scripts/example-folder a b
scripts/example-folder --bogus
scripts/soak extra
scripts/soak --part x
scripts/soak --cycles
scripts/soak --cycles 0
scripts/soak --valgrind-cycles x
scripts/fault-matrix -j
scripts/fault-matrix -j two
scripts/fuzz-campaign
scripts/fuzz-campaign 0
scripts/fuzz-campaign 10 --bogus
scripts/fuzz-campaign 10 --version
scripts/fuzz-campaign 10 fuzz_none
scripts/mingw-check
scripts/mingw-check build 4 extra
scripts/mingw-check build x
scripts/mingw-check --bogus
scripts/lib.sh
bench/run --bogus
bench/run --version
bench/run bench_none
bench_cost --seconds 0
bench_cost --port /dev/null
bench_cost --seconds 601
bench_cost --child bogus
bench_cost --runs 1 --child bogus
bench_cost --child upgrade
headsetsim --bogus
headsetsim extra
headsetsim --headset
headsetsim --headset zz
headsetsim --pace x
headsetsim --pace 99999999999999999999
headsetsim --link-dir ''
headsetsim --link-dir no-such-folder
headsetsim --headset bs,link=
headsetsim --headset bs,link=no-such-folder/port
headsetsim --headset bs,count=65
headsetsim --headset bs,count=40 --headset pu,count=25
headsetsim --headset bs,count=99999999999999999999
harness --bogus
harness extra
harness --cycles 0
harness --auto dance
harness --port ''
harness --auto =upgrade
harness --screenshots ''
harness --timeout 2147484
harness --cycles 99999999999999999999
pictures
pictures --bogus
pictures a b
pictures --compare
pictures a --compare b
pictures ''
pictures --compare ''
examplefolder
examplefolder --bogus
examplefolder a b
examplefolder ''
TABLE
)
# What every benchmark refuses (they share their command line).
for bench in "${benchmarks[@]}"; do
  refusals+=$'\n'"$bench --bogus"$'\n'"$bench extra"$'\n'"$bench --runs"$'\n'"$bench --runs 0"$'\n'"$bench --runs x"
  refusals+=$'\n'"$bench --runs ''"$'\n'"$bench --runs 99999999999999999999"
done
while read -r -a words; do
  arguments=()
  for word in "${words[@]}"; do
    [ "$word" = "''" ] && word=
    arguments+=("$word")
  done
  check 2 "${arguments[@]}"
done <<<"$refusals"
exit $failed
