"""Times Python's os.walk over a folder, for comparison with opening it as a folder toolbox.

Usage: /usr/bin/python3 folder_walk_bench.py FOLDER PASSES

One pass walks the folder at every depth and counts the names it lists. Prints one line:
"<names> <mean seconds of a pass>". The timing is taken inside the process, around the walk
only, as the benchmark times the open inside its own process.
"""
import os
import sys
import time


def one_pass(path):
    names = 0
    for _, folders, files in os.walk(path):
        names += len(folders) + len(files)
    return names


def main(path, passes):
    one_pass(path)
    total = 0.0
    names = 0
    for _ in range(passes):
        start = time.perf_counter()
        names = one_pass(path)
        total += time.perf_counter() - start
    print(names, total / passes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
