#!/usr/bin/env bash
# Every command the README names answers -h and --help with its usage and
# does nothing else, and refuses wrong arguments with status 2 before it
# installs, builds or runs anything: the scripts in scripts/, .ci/run,
# bench/run and the built tools and benchmarks. Each runs in a copy of the
# scripts, as its current directory, with the commands a script could go
# on to run (package tools, builds, tests) replaced by stubs that note
# their call: it must call none of them and leave the copy as it was. A
# help goes to standard output, no line wider than 80 columns, with
# nothing on standard error; a refusal is one line on standard error that
# begins with the command's name and ends with "(see --help)", with
# nothing on standard output. The command lines that the README and the
# helps show go on to the setup.
#   tests/scripts_answer_help.sh SOURCE_DIR EXECUTABLE...
set -uo pipefail
source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/bench" "$repo/fuzz" "$repo/.ci" "$work/bin"
cp -r "$source_dir/scripts" "$repo/scripts"
cp "$source_dir/.ci/run" "$repo/.ci/run"
cp "$source_dir/bench/run" "$repo/bench/run"
cp "$source_dir"/fuzz/fuzz_*.cpp "$repo/fuzz/"
# A build folder that scripts/mingw-check takes, so that its other checks
# are what refuses a command line.
mkdir "$repo/configured"
echo '[]' >"$repo/configured/compile_commands.json"
# The build root that every command gets (Q7411_BUILD_ROOT), made as the
# scripts make it before they go on, so that a command line taken leaves
# the copy as it was.
mkdir "$repo/build"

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
    scripts/* | bench/* | .ci/*) command=(bash "$repo/$1") ;;
    *) command=("${executables[$1]:-$1: not given}") ;;
  esac
}

# check EXPECTED NAME ARGUMENT...: runs the command and says how it failed
# to end as EXPECTED says: 0 a help, 2 a refusal, on a command line taken
# (it goes on to the setup, whose stubs end it with any status but 2). A
# display is given, so that run and demo go past their display check;
# without a runtime folder the toolkit's window system says so on standard
# error when it starts, so a help that starts it shows.
check() {
  local expected=$1 name=$2
  shift 2
  local command
  resolve "$name"
  : >"$calls"
  local before after status wide why=()
  before=$(state)
  (cd "$repo" && env -u XDG_RUNTIME_DIR PATH="$work/bin:$PATH" Q7411_BUILD_ROOT="$repo/build" "${row_env[@]}" \
     QT_QPA_PLATFORM=offscreen timeout "$hang_bound_s" "${command[@]}" "$@" \
     </dev/null >"$work/out" 2>"$work/err")
  status=$?
  after=$(state)
  case $expected in
    0)
      [ "$status" -eq 0 ] || why+=("exit status $status")
      grep -q -- '--help' "$work/out" || why+=("no usage with --help in it on standard output")
      [ -s "$work/err" ] && why+=("wrote to standard error")
      # The width is the text's own: a tool's usage line names the path it
      # was started by, counted here as the tool's name alone.
      wide=$(awk -v path="${command[0]}" -v name="${command[0]##*/}" '
        { i = index($0, path); if (i) $0 = substr($0, 1, i - 1) name substr($0, i + length(path)) }
        length($0) > 80 { print NR; exit }' "$work/out")
      [ -n "$wide" ] && why+=("line $wide of its help is wider than 80 columns")
      ;;
    2)
      [ "$status" -eq 2 ] || why+=("exit status $status")
      [ "$(awk 'END { print NR }' "$work/err")" -eq 1 ] || why+=("not one line on standard error")
      grep -q "^$name: .*(see --help)\$" "$work/err" ||
        why+=("its reason does not begin with \"$name: \" and end with \"(see --help)\"")
      [ -s "$work/out" ] && why+=("wrote to standard output")
      ;;
    on)
      [ "$status" -ne 2 ] || why+=("exit status 2")
      [ -s "$calls" ] || why+=("did not go on to the setup")
      ;;
  esac
  [ "$expected" != on ] && [ -s "$calls" ] && why+=("ran $(tr '\n' ';' <"$calls")")
  [ "$before" = "$after" ] || why+=("changed the folder")
  if [ ${#why[@]} -gt 0 ]; then
    echo "FAIL: ${row_env[*]:+${row_env[*]} }$name $*: ${why[*]}"
    head -n 20 "$work/out" "$work/err"
    failed=1
  else
    echo "ok: ${row_env[*]:+${row_env[*]} }$name $* (status $status)"
  fi
}

# Variables that a table's row sets for its command (NAME=VALUE before it).
row_env=()

# check_rows EXPECTED: checks each row of a table on standard input,
# [NAME=VALUE...] NAME ARGUMENT... a line, where '' stands for an empty
# argument.
check_rows() {
  local words word arguments
  while read -r -a words; do
    row_env=()
    arguments=()
    for word in "${words[@]}"; do
      if [ ${#arguments[@]} -eq 0 ] && [[ $word =~ ^[A-Z0-9_]+= ]]; then
        row_env+=("$word")
        continue
      fi
      [ "$word" = "''" ] && word=
      arguments+=("$word")
    done
    check "$1" "${arguments[@]}"
  done
  row_env=()
}

# Every command, with either spelling of the help.
names=()
for script in "$repo"/scripts/*; do
  case $script in *.supp) continue ;; esac
  names+=("scripts/${script##*/}")
done
names+=(.ci/run bench/run "${benchmarks[@]}" headsetsim harness pictures examplefolder)
for name in "${names[@]}"; do
  check 0 "$name" --help
  check 0 "$name" -h
done

# Wrong command lines. scripts/demo hands its arguments to the harness,
# which judges them once built.
refusals=$(cat <<'TABLE'
.ci/run extra
scripts/setup extra
scripts/run extra
scripts/example-folder a b
scripts/example-folder --bogus
scripts/soak extra
scripts/soak --part x
scripts/soak --cycles
scripts/soak --cycles 0
scripts/soak --valgrind-cycles x
scripts/soak --cycles 10001
scripts/soak --cycles 99999999999999999999
scripts/soak --valgrind-cycles 1001
scripts/soak --cycles 1 --cycles 2
scripts/soak --valgrind-cycles 2 --valgrind-cycles 2
scripts/soak --part one --part four --part one
scripts/test --bogus
scripts/test extra
scripts/test -N
scripts/test -R
scripts/test -R ''
scripts/test --repeat
scripts/test --repeat forever:2
scripts/test --repeat until-fail:0
scripts/test --repeat until-fail:2147483648
scripts/test -R tst_hup -R tst_fifo
scripts/test -V -VV
scripts/test -VV -VV
scripts/test --repeat until-fail:2 --repeat until-pass:2
scripts/fault-matrix -j
scripts/fault-matrix -j two
scripts/fault-matrix -j 1001
scripts/fault-matrix -j 99999999999999999999
scripts/fault-matrix --bogus
scripts/fault-matrix --asan extra
scripts/fault-matrix -L
scripts/fault-matrix --asan --asan
scripts/fault-matrix -j 2 -j 3
scripts/fault-matrix -LE a -LE b
scripts/fuzz-campaign
scripts/fuzz-campaign 0
scripts/fuzz-campaign 2147483648
scripts/fuzz-campaign 99999999999999999999
Q7411_FUZZ_JOBS=0 scripts/fuzz-campaign 10
Q7411_FUZZ_JOBS=1001 scripts/fuzz-campaign 10
scripts/fuzz-campaign 10 --bogus
scripts/fuzz-campaign 10 --version
scripts/fuzz-campaign 10 fuzz_none
scripts/fuzz-campaign 10 fuzz_hu
scripts/fuzz-campaign 10 fuzz_hup fuzz_hup
scripts/mingw-check
scripts/mingw-check build 4 extra
scripts/mingw-check build x
scripts/mingw-check configured 1001
scripts/mingw-check configured 2147483648
scripts/mingw-check --bogus
scripts/mingw-check ''
scripts/mingw-check no-such-folder
scripts/mingw-check scripts
scripts/example-folder ''
scripts/example-folder bench/run
scripts/example-folder bench/run/example
scripts/example-folder /proc/x
Q7411_BUILD_ROOT= scripts/test
Q7411_BUILD_ROOT=bench/run scripts/fault-matrix
Q7411_BUILD_ROOT=bench/run/build scripts/fuzz-campaign 10
Q7411_BUILD_ROOT=/proc/x bench/run
scripts/lib.sh
bench/run --bogus
bench/run --version
bench/run bench_none
bench/run bench_cos
bench/run bench_cost_
bench/run bench_cost bench_cost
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
headsetsim --headset bs,count=+3
headsetsim --headset bs,restart=-0
headsetsim --headset bs,fault=erase:silent:+2
headsetsim --pace 09600
headsetsim --headset bs,mcu=
headsetsim --headset bs,rtx=
headsetsim --headset bs,hw=H1,hw=H2
headsetsim --pace 9600 --pace off
headsetsim --link-dir scripts --headset bs,link=scripts/headset
headsetsim --list-faults --headset bs
harness --bogus
harness extra
harness --cycles 0
harness --auto dance
harness --port ''
harness --auto =upgrade
harness --screenshots ''
harness --screenshots bench/run
harness --screenshots bench/run/shots
harness --timeout 2147484
harness --cycles 99999999999999999999
harness --timeout +3
harness --timeout -0
harness --timeout 5 --timeout 6
harness --auto upgrade --auto slave
harness --port /dev/pts/1 --auto /dev/pts/2=slave
pictures
pictures --bogus
pictures a b
pictures --compare
pictures a --compare b
pictures ''
pictures --compare ''
pictures --compare no-such-folder
pictures --compare scripts --compare bench
pictures bench/run
pictures bench/run/pictures
examplefolder
examplefolder --bogus
examplefolder a b
examplefolder ''
examplefolder bench/run
examplefolder bench/run/example
TABLE
)
# What every benchmark refuses (they share their command line).
for bench in "${benchmarks[@]}"; do
  refusals+=$'\n'"$bench --bogus"$'\n'"$bench extra"$'\n'"$bench --runs"$'\n'"$bench --runs 0"$'\n'"$bench --runs x"
  refusals+=$'\n'"$bench --runs ''"$'\n'"$bench --runs 99999999999999999999"
  refusals+=$'\n'"$bench --runs +3"$'\n'"$bench --runs -0"$'\n'"$bench --runs 1 --runs 2"
done
check_rows 2 <<<"$refusals"

# Refusals whose arguments a row cannot hold: spaces around a number, a
# line break in a name (which grep would take for two patterns), bytes
# that are not UTF-8 in a name or path (which would name another file).
check 2 bench/run $'bench_cost\nbench_none'
check 2 bench/run $'bench_none\nbench_cost'
check 2 scripts/fuzz-campaign 10 $'fuzz_hup\nfuzz_none'
# A name, path or pattern with a control character (a line break, a C1
# control) or bytes that are not UTF-8.
check 2 scripts/example-folder $'new\nfolder'
check 2 scripts/example-folder $'new\xfffolder'
check 2 scripts/test -R $'tst_hup\ntst_fifo'
check 2 scripts/test -E $'tst_hup\ntst_fifo'
check 2 scripts/fault-matrix -R $'rtx-start\nrtx-boot'
check 2 scripts/fault-matrix -LE $'fault\xc2\x85matrix'
check 2 scripts/mingw-check $'configured\n'
row_env=(Q7411_BUILD_ROOT=$'build\nroot')
check 2 scripts/test
row_env=()
check 2 headsetsim --headset 'bs,count= 1 '
check 2 harness --timeout ' 1 '
check 2 bench_cost --runs ' 1 '
check 2 headsetsim --headset $'bs,type=q7411-BS\nx'
check 2 headsetsim --headset $'bs,link=headset\n0'
check 2 headsetsim --headset $'bs,link=headset\xff'
check 2 harness --port $'/dev/pts/1\n'
check 2 harness --screenshots $'shots\nx'
check 2 harness --port $'/dev/pts/\xff'
check 2 harness --screenshots $'shots\xff'
check 2 examplefolder $'example\xff'
check 2 pictures $'pictures\xff'
check 2 pictures --compare $'src\xff'

# Command lines taken, as the README and the helps show them, with the
# largest numbers the helps allow.
taken=$(cat <<'TABLE'
.ci/run
scripts/test -R tst_hup
scripts/test -LE ^faultmatrix$ -V
scripts/test -E x -L concurrency -VV --repeat until-fail:3
scripts/test --repeat after-timeout:2147483647
scripts/fault-matrix --asan -j 16 -R rtx-start
scripts/fault-matrix -j 1000 -LE x --repeat until-pass:2
scripts/soak --cycles 10000 --valgrind-cycles 1000 --part one
scripts/soak --part valgrind --part one --part four
Q7411_FUZZ_JOBS=1000 scripts/fuzz-campaign 2147483647 fuzz_hup
scripts/example-folder scripts
bench/run bench_headsetsim bench_cost
Q7411_BUILD_ROOT=build scripts/fault-matrix
TABLE
)
check_rows on <<<"$taken"

# A FOLDER to be made is made before the setup, outside the copy, which
# stays as it was.
for folder in "$work/new/example" "$work/new/exämple"; do
  check on scripts/example-folder "$folder"
  [ -d "$folder" ] || { echo "FAIL: scripts/example-folder $folder: not made before the setup"; failed=1; }
done
exit $failed
