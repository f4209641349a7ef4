"""Checks a compound file with olefile, an independent reader.

Usage: /usr/bin/python3 olefile_check.py FILE MANIFEST

Each MANIFEST line is "<stream path in UTF-8, as hex>\t<file holding the expected bytes>",
with '/' between the levels of the path. The file is parsed strictly (any defect olefile
calls incorrect is an error); its streams must be exactly those of the manifest, with equal
bytes and sizes. Prints one line per problem and a summary; exits 0 when there is none.
"""
import sys

import olefile


def main(path, manifest):
    expected = {}
    with open(manifest, encoding="utf-8") as lines:
        for line in lines:
            name_hex, data_path = line.rstrip("\n").split("\t")
            expected[bytes.fromhex(name_hex).decode("utf-8")] = data_path
    if not olefile.isOleFile(path):
        print("not a compound file")
        return 1
    problems = []
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    try:
        found = {"/".join(p): p for p in ole.listdir(streams=True, storages=False)}
        problems += ["missing %r" % n for n in sorted(set(expected) - set(found))]
        problems += ["unexpected %r" % n for n in sorted(set(found) - set(expected))]
        for name in sorted(set(found) & set(expected)):
            with open(expected[name], "rb") as f:
                want = f.read()
            data = ole.openstream(found[name]).read()
            if data != want or ole.get_size(found[name]) != len(want):
                problems.append("differs %r: %d bytes, expected %d" % (name, len(data), len(want)))
    finally:
        ole.close()
    for problem in problems:
        print(problem)
    print("%d streams checked, %d problems" % (len(found), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
