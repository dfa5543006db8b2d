#!/usr/bin/python3
"""Runs commands one after the other, as "a && b" would, and prints "WALL
CPU" in microseconds: the wall time from the first start to the last exit
and the CPU time (user and system) of every process they ran. Bash's "time"
gives milliseconds only, too coarse for builds of about ten.

usage: timed.py [--err FILE] COMMAND... [';;' COMMAND...]
The commands' output goes to /dev/null, their standard error to FILE if
given. The first command that fails ends the run with its status."""
import os
import resource
import subprocess
import sys
import time


def main(argv):
    err = None
    if len(argv) >= 2 and argv[0] == "--err":
        err, argv = argv[1], argv[2:]
    commands = [[]]
    for arg in argv:
        if arg == ";;":
            commands.append([])
        else:
            commands[-1].append(arg)
    if not all(commands):
        print(__doc__, file=sys.stderr)
        return 2
    errors = open(err, "wb") if err else subprocess.DEVNULL
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    for command in commands:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=errors).returncode
        if status != 0:
            return status if status > 0 else 128 - status
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(round(wall * 1e6), round(cpu * 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
