#!/usr/bin/env python3
"""The work of scripts/mingw-check: compiles every source under src/ with
the MinGW-w64 cross compiler, each with its command from
BUILD_DIR/compile_commands.json. Run it through that script, which checks
the arguments and says the rest (bash scripts/mingw-check --help):

Usage: bash scripts/mingw-check BUILD_DIR [JOBS]
       python3 scripts/mingw-check.py --help    this text
"""

import concurrent.futures
import json
import os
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


def main():
    args = sys.argv[1:]
    if any(arg in ("-h", "--help") for arg in args):
        print(__doc__.strip())
        return
    # scripts/mingw-check has checked both and gives JOBS always.
    if len(args) != 2:
        print("scripts/mingw-check.py: run it as bash scripts/mingw-check (see --help)",
              file=sys.stderr)
        sys.exit(2)
    build = os.path.abspath(args[0])
    commands = os.path.join(build, "compile_commands.json")
    jobs = int(args[1])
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
