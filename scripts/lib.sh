# Shell helpers shared by the scripts in scripts/; sourced, not run.
#
#   . "$here/scripts/lib.sh"    in a script
#   bash scripts/lib.sh --help  this text

# Answers -h or --help among a script's arguments with the comment block
# at the top of the script, its usage, and ends the script there, before
# it installs or builds anything. $1: the script's path, then its arguments.
answer_help() {
  local script=$1 arg
  shift
  for arg in "$@"; do
    case $arg in
      -h|--help)
        awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$script"
        exit 0
        ;;
    esac
  done
}

# Refuses a script's command line before the script installs or builds
# anything: says why on standard error and exits with 2. $1: the script's
# name (scripts/soak), $2: why.
refuse_usage() {
  echo "$1: $2 (see --help)" >&2
  exit 2
}

# Refuses the command line unless $3, the value given to option $2, is a
# whole number from 1 to $4. The digits are compared as text, so that a
# number past what bash arithmetic holds is refused too, not wrapped.
# $1: the script's name.
require_count() {
  local value=${3:-} max=$4
  if [[ ! $value =~ ^[1-9][0-9]*$ ]] || [ ${#value} -gt ${#max} ] ||
     { [ ${#value} -eq ${#max} ] && [[ $value > $max ]]; }; then
    refuse_usage "$1" "$2 takes a whole number from 1 to $max"
  fi
}

# The options a script has taken so far, by kind (see take_once).
declare -gA taken_options=()

# Refuses the command line when option $2, or another of the same kind $3
# (default: $2 itself; -V and -VV are one kind, how much ctest shows), was
# given before: the later one would silently win, or both would run. A
# name that a script takes once (a fuzz target) counts as an option here.
# $1: the script's name.
take_once() {
  local before=${taken_options[${3:-$2}]:-}
  [ "$before" != "$2" ] || refuse_usage "$1" "$2 given twice"
  [ -z "$before" ] || refuse_usage "$1" "$2 contradicts $before"
  taken_options[${3:-$2}]=$2
}

# Refuses the command line unless $3, given as $2, is text that one line
# shows as it is: UTF-8 without control characters. A line break would
# split a pattern in two for ctest and a path in two for whoever reads a
# listing of it. $1: the script's name.
require_plain_text() {
  # Byte by byte: control characters are 0x01 to 0x1F and 0x7F, and, as
  # UTF-8, 0xC2 0x80 to 0xC2 0x9F.
  local LC_ALL=C
  if [[ $3 == *[[:cntrl:]]* || $3 == *$'\xc2'[$'\x80'-$'\x9f']* ]] ||
     ! iconv -f UTF-8 -t UTF-8 <<<"$3" >/dev/null 2>&1; then
    refuse_usage "$1" "$2 $(printf '%q' "$3") holds a control character or bytes that are not UTF-8"
  fi
}

# Whether $1 is one of the words that follow, each compared whole (a name
# with a line break in it is none of them).
is_one_of() {
  local name=$1 known
  shift
  for known in "$@"; do
    [ "$name" = "$known" ] && return 0
  done
  return 1
}

# Refuses the command line unless $3 is one of the names that follow, for
# a $2 (benchmark, target). $1: the script's name.
require_one_of() {
  local script=$1 what=$2 name=$3
  shift 3
  is_one_of "$name" "$@" || refuse_usage "$script" "no $what $(printf '%q' "$name")"
}

# Makes $3, given as $2, a folder to write into, now, so that a folder
# that cannot be made or written is refused before anything is built:
# refuses the command line unless it is plain text (see
# require_plain_text), the nearest of it and the folders above it that
# exists is a folder (not a file, nor a link that leads nowhere), and it
# can be made and written into (not on a read-only file system, nor in
# /proc). Call it after every other check. $1: the script's name.
require_folder_to_write() {
  local at=$3
  require_plain_text "$1" "$2" "$3"
  while [ ! -e "$at" ] && [ ! -L "$at" ]; do
    at=$(dirname -- "$at")
  done
  [ -d "$at" ] || refuse_usage "$1" "$2 $(printf '%q' "$3"): $(printf '%q' "$at") is no folder"
  { mkdir -p -- "$3" && [ -w "$3" ]; } 2>/dev/null ||
    refuse_usage "$1" "$2 $(printf '%q' "$3") cannot be made or written into"
}

# Sets root to the folder the build trees go under: $Q7411_BUILD_ROOT,
# taken from the current directory where it is relative, as cmake -B takes
# it (fuzz-campaign runs each target from a folder of its own), or build/
# in the source tree $2. Made now, see require_folder_to_write; an empty
# value is refused. $1: the script's name.
take_build_root() {
  if [ -z "${Q7411_BUILD_ROOT+set}" ]; then
    root=$2/build
  else
    [ -n "$Q7411_BUILD_ROOT" ] ||
      refuse_usage "$1" "Q7411_BUILD_ROOT is empty: unset it for build/, or name a folder"
    root=$Q7411_BUILD_ROOT
    [[ $root == /* ]] || root=$PWD/$root
  fi
  require_folder_to_write "$1" Q7411_BUILD_ROOT "${Q7411_BUILD_ROOT:-$root}"
}

# The ctest options that scripts/test and scripts/fault-matrix hand on.
# ctest ignores options it does not know and runs every test, so anything
# else is refused here, and so is an option given twice (ctest takes the
# last -R, and the last of -V and -VV). take_ctest_option NAME ARGUMENT...:
# appends the option at the front of the arguments, with its value, to
# ctest_args and sets ctest_words to the words it took. $1: the script's
# name.
take_ctest_option() {
  local name=$1 kind=$2
  shift
  case $1 in
    -V|-VV) ctest_words=1; kind=-V ;;
    -R|-E|-L|-LE)
      # ctest reads an empty expression as one that no test matches.
      [ -n "${2:-}" ] || refuse_usage "$name" "$1 takes a regular expression"
      require_plain_text "$name" "$1" "$2"
      ctest_words=2
      ;;
    --repeat)
      [[ ${2:-} =~ ^(until-fail|until-pass|after-timeout):(.*)$ ]] ||
        refuse_usage "$name" "--repeat takes until-fail:N, until-pass:N or after-timeout:N"
      # ctest holds N in an int.
      require_count "$name" "--repeat ${BASH_REMATCH[1]}:N" "${BASH_REMATCH[2]}" 2147483647
      ctest_words=2
      ;;
    *) refuse_usage "$name" "unknown argument: $1" ;;
  esac
  take_once "$name" "$1" "$kind"
  ctest_args+=("${@:1:ctest_words}")
}

# What a script starts through start_owned: the process ids of those still
# running, each the leader of a process group of its own.
owned_pids=()

# Starts a command in the background, in a process group of its own, so
# that stop_owned ends it with everything it starts in turn (a build's
# ninja and compilers, a wrapper's program) and bash takes a signal to the
# script at once (it runs a trap only once a command in the foreground has
# ended). Its input is /dev/null, as for any background command: a group
# of its own that read the terminal would be stopped. $!: its process id.
start_owned() {
  set -m
  "$@" </dev/null &
  set +m
  owned_pids+=("$!")
}

# Waits for the command that start_owned started as process $1 (without
# $1: for the first of them to end) and returns its status.
wait_owned() {
  local status=0 pid
  if [ $# -gt 0 ]; then
    pid=$1
    wait "$pid" || status=$?
  else
    wait -n -p pid "${owned_pids[@]}" || status=$?
  fi
  local left=() p
  for p in "${owned_pids[@]}"; do
    [ "$p" = "$pid" ] || left+=("$p")
  done
  owned_pids=("${left[@]}")
  return "$status"
}

# Runs a command as start_owned does and waits for it: a command in the
# foreground, as far as the script goes, that its stop ends too.
run_owned() {
  start_owned "$@"
  wait_owned "$!"
}

# Whether a process of group $1 still runs. A zombie does not: it has
# ended and waits to be collected, which no one may do where the first
# process of the system does not collect orphans.
group_runs() {
  kill -0 -- "-$1" 2>/dev/null || return 1
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # pid (name) state ppid pgrp ...; the name may hold anything.
    read -r -a fields <<<"${line##*) }"
    [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
  done
  return 1
}

# Ends everything that start_owned started and that still runs, with all
# it started in turn: SIGTERM to each process group, once (a process may
# take a while to end on it, and a second could cut that short), then
# waits until none of them runs. The latest background command is among
# them even where a signal came before start_owned could note it. Their
# statuses stay for wait.
stop_owned() {
  local pid pids=("${owned_pids[@]}" ${!:-})
  for pid in "${pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    while group_runs "$pid"; do
      sleep 0.1
    done
  done
  owned_pids=()
}

# Runs $1 on SIGHUP, SIGINT and SIGTERM with stop_status set to the status
# that a shell ended by the signal has (129, 130, 143).
trap_stop_signals() {
  trap "stop_status=129; $1" HUP
  trap "stop_status=130; $1" INT
  trap "stop_status=143; $1" TERM
}

# Runs a command with its output shown and copied into the file $1 (the
# output of ctest, which a script reads its figures from).
shown_into() {
  local file=$1
  shift
  "$@" | tee "$file"
}

# Whatever ends the script (its end, an error, Ctrl+C, SIGTERM, its
# terminal closing) ends what it started through start_owned and run_owned
# and waits for it, then runs $1, the script's own clean-up, if given.
stop_owned_at_exit() {
  trap "stop_owned; ${1:-}" EXIT
  trap_stop_signals 'exit "$stop_status"'
}

# Exits with 2, saying why and what to do instead, when there is no display
# to show windows on (neither DISPLAY nor WAYLAND_DISPLAY set and no
# QT_QPA_PLATFORM given). $1: the script's name, $2: what it would show,
# $3: how to go on without a display.
require_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<MSG
$1: no display to show the $2 on (DISPLAY and WAYLAND_DISPLAY
are not set). Start it from a desktop session, or under a virtual display
with xvfb-run (Debian's xvfb package, which scripts/setup does not
install): xvfb-run bash $1. $3
Nothing was built; 'bash scripts/test' builds and tests without a display.
MSG
    exit 2
  fi
}

# Whether the toolkit shows no window at all (QT_QPA_PLATFORM offscreen or
# minimal), so that nobody can close one.
windowless() {
  case "${QT_QPA_PLATFORM:-}" in
    offscreen*|minimal*) return 0 ;;
    *) return 1 ;;
  esac
}

# Places Debian's Noto Sans CJK in FOLDER/Font under the file names the
# program loads, where no file of that name is there yet.
place_fonts() {
  local noto=/usr/share/fonts/opentype/noto
  mkdir -p "$1/Font"
  local pair
  for pair in SourceHanSansCN-Medium.otf:NotoSansCJK-Regular.ttc \
              SourceHanSansCN-Bold.otf:NotoSansCJK-Bold.ttc \
              SourceHanSansCN-Regular.otf:NotoSansCJK-Regular.ttc; do
    if [ ! -e "$1/Font/${pair%%:*}" ] && [ -e "$noto/${pair#*:}" ]; then
      cp "$noto/${pair#*:}" "$1/Font/${pair%%:*}"
    fi
  done
}

# Run rather than sourced: only its usage to give.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  answer_help "$0" "$@"
  refuse_usage scripts/lib.sh "sourced by the other scripts, not run"
fi
