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
found.

Usage: python3 scripts/mingw-check BUILD_DIR [JOBS]
       python3 scripts/mingw-check --help    this text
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
    if any(arg in ("-h", "--help") for arg in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) == 3 else 2
    src = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src") + os.sep

    with open(os.path.join(build, "compile_commands.json")) as f:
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
