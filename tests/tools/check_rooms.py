#!/usr/bin/env python3
"""Checks that no include runs back up between the rooms of src/.

usage: check_rooms.py SRC_DIR

A room may include its own files and those of the rooms below it:
utils, then io, check, risk, report, and on top cli and ui, which do not
include each other. Only io includes the system's file headers."""
import os
import re
import sys

LEVEL = {"utils": 0, "io": 1, "check": 2, "risk": 3, "report": 4, "cli": 5, "ui": 5}
# What reaches files, folders or descriptors: only io may use these.
SYSTEM_FILES = re.compile(r'#include <(fcntl\.h|dirent\.h|sys/inotify\.h|sys/stat\.h|QFile|QSaveFile|QDirIterator)>')
INCLUDE = re.compile(r'#include "([a-z]+)/[^"]+"')


def main():
    src = sys.argv[1]
    faults = []
    for room in sorted(LEVEL):
        folder = os.path.join(src, room)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) in LEVEL and m.group(1) != room and LEVEL[m.group(1)] >= LEVEL[room]:
                        faults.append("%s:%d: %s includes %s, a room at its level or above" %
                                      (path, number, room, m.group(1)))
                    if room != "io" and SYSTEM_FILES.match(line):
                        faults.append("%s:%d: files are reached through src/io only" % (path, number))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
