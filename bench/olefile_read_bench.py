"""Times olefile reading every stream of a compound file, for comparison with our reader.

Usage: /usr/bin/python3 olefile_read_bench.py FILE PASSES

One pass opens the file, lists its streams and reads each one whole. Prints one line:
"<streams> <bytes> <seconds of the fastest pass>".
"""
import sys
import time

import olefile


def one_pass(path):
    ole = olefile.OleFileIO(path)
    streams = total = 0
    for entry in ole.listdir(streams=True, storages=False):
        total += len(ole.openstream(entry).read())
        streams += 1
    ole.close()
    return streams, total


def main(path, passes):
    best = None
    for _ in range(passes):
        start = time.perf_counter()
        streams, total = one_pass(path)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(streams, total, best)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
