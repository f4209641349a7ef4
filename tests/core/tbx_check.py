"""Describes a legacy toolbox file as olefile, an independent reader, sees it.

Usage: /usr/bin/python3 tbx_check.py FILE

Prints, one per line: the stream names (sorted), the fields of "Version", the alias at the
start of "Contents", and each "Tool%d" stream's kind and the hex of the bytes after it.
The file is parsed strictly: any defect olefile calls incorrect is an error (exit 1).
"""
import struct
import sys

import olefile


def text(data, offset):
    (count,) = struct.unpack_from("<I", data, offset)
    offset += 4
    value = data[offset:offset + 2 * count].decode("utf-16-le")
    return value, offset + 2 * count


def main(path):
    if not olefile.isOleFile(path):
        print("not a compound file")
        return 1
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    try:
        names = sorted("/".join(p) for p in ole.listdir(streams=True, storages=True))
        print("streams " + ",".join(names))
        version = ole.openstream("Version").read()
        (save_version, next_id) = struct.unpack_from("<hi", version, 0)
        help_file, offset = text(version, 6)
        (help_context,) = struct.unpack_from("<i", version, offset)
        line = "version %d next %d help %s %d" % (save_version, next_id, help_file, help_context)
        if save_version == 6:
            display, offset = text(version, offset + 4)
            line += " display " + display
        print(line)
        alias, _ = text(ole.openstream("Contents").read(), 0)
        print("alias " + alias)
        index = 0
        while ole.exists("Tool%d" % index):
            data = ole.openstream("Tool%d" % index).read()
            (kind,) = struct.unpack_from("<i", data, 0)
            print("Tool%d kind %d bytes %s" % (index, kind, data[4:].hex()))
            index += 1
    finally:
        ole.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
