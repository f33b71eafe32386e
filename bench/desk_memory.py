#!/usr/bin/python3
"""Where the idle desk's resident memory goes, by mapping, read from /proc/<pid>/smaps.

Starts the desk as bench/desk_startup.py does (Xvfb, a local kelvor-signal on loopback, a seeded
profile), leaves it alone for --idle-seconds, then sums Rss of each mapping by what it maps: a
shared library by its name, the heap (brk and anonymous mappings), the X back buffer (System V
shared memory), fonts and other files by name. Prints the median of --runs runs for each item.

    bench/desk_memory.py                        # release build, 5 runs, 3 s idle
    bench/desk_memory.py --build /tmp/other --runs 3
"""
import argparse
import collections
import importlib.util
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("desk_startup", os.path.join(HERE, "desk_startup.py"))
desk_startup = importlib.util.module_from_spec(spec)
spec.loader.exec_module(desk_startup)

# Library names are shortened to these, in this order, so that the table reads by component.
GROUPS = [
    ("libQt6Gui", "Qt Gui"), ("libQt6Widgets", "Qt Widgets"), ("libQt6Core", "Qt Core"),
    ("libQt6Network", "Qt Network"), ("libQt6WebSockets", "Qt WebSockets"), ("libQt6XcbQpa", "Qt xcb"),
    ("libQt6DBus", "DBus"), ("libdbus", "DBus"), ("libcrypto", "libcrypto"), ("libssl", "libssl"),
    ("libicu", "ICU"), ("libglib", "glib"), ("libgobject", "glib"), ("libgio", "glib"),
    ("libjpeg", "libjpeg"), ("libqjpeg", "libjpeg"), ("libstdc++", "libstdc++"), ("libc.so", "libc"),
    ("libm.so", "libc"), ("ld-linux", "libc"), ("libsodium", "libsodium"), ("libfreetype", "freetype"),
    ("libharfbuzz", "harfbuzz"), ("libfontconfig", "fontconfig"), ("libxcb", "xcb"), ("libX11", "X11"),
    ("libxkbcommon", "xkbcommon"), ("libpng", "libpng"), ("libz.so", "zlib"), ("libzstd", "zstd"),
    ("libpcre2", "pcre2"), ("libEGL", "GL"), ("libGL", "GL"), ("libGLX", "GL"), ("libGLdispatch", "GL"),
    ("libqxcb", "Qt xcb"), ("libqopensslbackend", "libssl"), ("kelvor-atrium", "kelvor-atrium"),
]


def label(name):
    if name == "[heap]" or name == "":
        return "heap"
    if name.startswith("/SYSV") or name.startswith("/dev/shm") or name.startswith("/memfd"):
        return "X back buffer"
    if name.startswith("["):
        return name
    base = os.path.basename(name.split(" (deleted)")[0])
    for prefix, group in GROUPS:
        if base.startswith(prefix):
            return group
    if base.endswith((".ttf", ".otf")):
        return "fonts"
    if name.startswith("/usr/lib") or ".so" in base:
        return "other libraries"
    return "other files"


def breakdown(pid):
    sizes = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if not fields:
                continue
            if "-" in fields[0] and not fields[0].endswith(":"):
                name = " ".join(fields[5:]) if len(fields) > 5 else ""
            elif fields[0] == "Rss:":
                sizes[label(name)] += int(fields[1])
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=3)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "release"))
    parser.add_argument("--all", action="store_true", help="also list items under 0.1 MiB")
    args = parser.parse_args()

    xvfb = desk_startup.start_xvfb()
    try:
        program = desk_startup.kelvor_program(args.build)
        runs = [desk_startup.measure(program, args.idle_seconds, 0, probe=breakdown)["probe"]
                for _ in range(args.runs)]
        if getattr(program, "server", None):
            program.server.terminate()
    finally:
        if xvfb:
            xvfb.terminate()
    items = sorted({item for run in runs for item in run})
    medians = {item: statistics.median(run.get(item, 0) for run in runs) / 1024 for item in items}
    total = statistics.median(sum(run.values()) for run in runs) / 1024
    print(f"{'mapping':<20}{'RSS MiB (median of %d)' % args.runs:>26}")
    for item in sorted(items, key=lambda i: -medians[i]):
        if medians[item] >= 0.1 or args.all:
            print(f"{item:<20}{medians[item]:>26.2f}")
    print(f"{'total':<20}{total:>26.2f}")


if __name__ == "__main__":
    sys.exit(main())
