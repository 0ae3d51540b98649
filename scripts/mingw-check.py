#!/usr/bin/env python3
"""Compiles every source under src/ with the MinGW-w64 cross compiler, so that
no call that Windows lacks slips into the program unseen: the C files fully,
the C++ files with -fsyntax-only against Debian's Qt headers (the toolkit
itself is not built for Windows here).

Each source is compiled as the plain build compiles it: its command comes
from that build's compile_commands.json, with the compiler swapped and the
output dropped. New sources, Designer forms (ui_*.h in the build's autogen
folders) and moc'ed classes therefore need nothing here, as long as the
plain build has been built first.

Prints one line per failing source with the compiler's messages, then
"mingw: N passed, M failed"; exits 1 when any source failed or none was
found. A BUILD_DIR that does not exist or holds no compile_commands.json
is refused.

Usage: bash scripts/mingw-check BUILD_DIR [JOBS]   JOBS compilers at once
                                                   (default 2)
       bash scripts/mingw-check --help             this text
(scripts/mingw-check hands over to this file, scripts/mingw-check.py.)
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

CC = "x86_64-w64-mingw32-gcc-posix"
CXX = "x86_64-w64-mingw32-g++-posix"
LINUX_MKSPEC = "/mkspecs/linux-g++"
WINDOWS_MKSPEC = "/mkspecs/win32-g++"
# Flags of the Linux build that mean nothing for a Windows object.
DROPPED = {"-fPIC", "-fPIE", "-pie", "-c"}


def cross_command(command, source, object_dir):
    """The plain build's command, made to compile source for Windows."""
    args = shlex.split(command)
    is_c = source.endswith(".c")
    out = [CC if is_c else CXX]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg in DROPPED or arg.startswith("-fsanitize") or arg == source:
            continue
        out.append(arg.replace(LINUX_MKSPEC, WINDOWS_MKSPEC))
    if is_c:
        obj = os.path.join(object_dir, source.strip("/").replace("/", "_") + ".o")
        out += ["-c", source, "-o", obj]
    else:
        out += ["-fsyntax-only", source]
    return out


def check(entry, object_dir):
    source = entry["file"]
    command = cross_command(entry["command"], source, object_dir)
    result = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    # Warnings count as failures: the build keeps them at zero.
    return source, result.returncode == 0 and not result.stdout.strip(), result.stdout


def refuse(why):
    """Ends with status 2 before anything is compiled, saying why."""
    print("scripts/mingw-check: %s (see --help)" % why, file=sys.stderr)
    sys.exit(2)


def main():
    args = sys.argv[1:]
    if any(arg in ("-h", "--help") for arg in args):
        print(__doc__.strip())
        return
    options = [arg for arg in args if arg.startswith("-")]
    if options:
        refuse("unknown option " + options[0])
    if len(args) not in (1, 2):
        refuse("give BUILD_DIR and, if you like, JOBS")
    if "" in args:
        refuse("an empty argument names nothing")
    if len(args) == 2 and not re.fullmatch(r"[1-9][0-9]*", args[1]):
        refuse("JOBS takes a whole number, at least 1")
    build = os.path.abspath(args[0])
    commands = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(commands):
        refuse("%s holds no compile_commands.json: configure that build first" % args[0])
    jobs = int(args[1]) if len(args) == 2 else 2
    src = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src") + os.sep

    with open(commands) as f:
        entries = [e for e in json.load(f) if os.path.abspath(e["file"]).startswith(src)]

    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="mingw-check-") as object_dir, \
            concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, ok, output in pool.map(lambda e: check(e, object_dir), entries):
            if ok:
                passed += 1
            else:
                failed += 1
                print("FAILED: " + os.path.relpath(source, os.path.dirname(src)))
                print(output)
    print("mingw: %d passed, %d failed" % (passed, failed))
    sys.exit(0 if passed > 0 and failed == 0 else 1)


if __name__ == "__main__":
    main()
