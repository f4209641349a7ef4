#!/usr/bin/python3
"""Writes the seeds of the fuzz targets whose input comes from other tools or is plain text:
zip archives (seeds/zip), the content parts of a toolbox archive (seeds/toolbox_archive) and
compound files of version 3 and 4, one with a DIFAT sector (seeds/compound_storage). The
seeds of this library's own stored forms come from make_seeds.cpp. Run from anywhere; the
files are committed, so this is needed only when a seed should change."""

import io
import os
import struct
import zipfile

import olefile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as out:
        out.write(data)


# ---- zip archives -------------------------------------------------------------------------

class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in, so that it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def zip_seeds():
    fixed = (2024, 1, 2, 3, 4, 6)
    plain = io.BytesIO()
    with zipfile.ZipFile(plain, "w") as z:
        z.writestr(zipfile.ZipInfo("stored.txt", fixed), b"stored text\n", zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("folder/", fixed), b"")
        z.writestr(zipfile.ZipInfo("folder/deflated.json", fixed), b'{"a": [1, 2, 3]}' * 8, zipfile.ZIP_DEFLATED)
        z.comment = b"an archive comment"
    write("zip", "plain.zip", plain.getvalue())

    streamed = Unseekable()
    with zipfile.ZipFile(streamed, "w") as z:
        with z.open(zipfile.ZipInfo("streamed.txt", fixed), "w") as entry:
            entry.write(b"written without seeking: a data descriptor follows\n")
        info = zipfile.ZipInfo("caf\u00e9.txt", fixed)
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, b"utf-8 name")
    write("zip", "descriptors.zip", bytes(streamed.data))

    # Sizes not known when the header was written: 64-bit ones in the local header's extra
    # field and a descriptor of 24 bytes, while the directory holds 32-bit values.
    streamed64 = Unseekable()
    with zipfile.ZipFile(streamed64, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open(zipfile.ZipInfo("streamed.txt", fixed), "w", force_zip64=True) as entry:
            entry.write(b"a stream of unknown length\n" * 4)
        z.writestr(zipfile.ZipInfo("after.txt", fixed), b"the record after it")
    write("zip", "descriptor64.zip", bytes(streamed64.data))

    empty = io.BytesIO()
    with zipfile.ZipFile(empty, "w"):
        pass
    write("zip", "empty.zip", empty.getvalue())


# ---- toolbox content parts ----------------------------------------------------------------

def toolbox_seeds():
    content = b"""{
    "version": "1.0",
    "alias": "box",
    "displayname": "$rc:title",
    "description": "$rc:descr",
    "helpcontext": "7",
    "toolsets": {
        "<root>": {"tools": ["Clip"]},
        "$rc:toolset1.name": {"tools": ["Other:Other.tool", "Far:..\\\\Shared\\\\Far.tool"]}
    }
}"""
    resources = b'{"map": {"title": "Box title", "descr": "About", "toolset1.name": "Set \\u00e9"}}'
    tool = b'{"type": "ScriptTool", "displayname": "$rc:title", "params": {"in": {"type": "required"}}}'
    german = b'{"map": {"title": "Werkzeuge"}}'
    write("toolbox_archive", "full", b"\0".join([content, resources, tool, german]))
    write("toolbox_archive", "legacy", b'{"toolbox": {"alias": "old", "displayname": "Old", "browsable": "false"}}')
    write("toolbox_archive", "empty_toolsets",
          b'\xef\xbb\xbf{"version": "1.0", "toolsets": {"<root>": {"tools": [""]}}}\0{"map": {}}')


# ---- compound files -----------------------------------------------------------------------

FREE, END, FAT, DIFAT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
NONE = 0xFFFFFFFF


def directory_entry(name, kind, left=NONE, right=NONE, child=NONE, start=END, size=0):
    encoded = name.encode("utf-16-le") + b"\0\0"
    return (encoded.ljust(64, b"\0") + struct.pack("<HBB3I", len(encoded) if name else 0, kind, 1, left, right, child)
            + b"\0" * 16 + struct.pack("<I", 0) + b"\0" * 16 + struct.pack("<IQ", start, size))


def sort_key(name):
    return (len(name), name.upper())


def compound_file(major, streams, fat_sectors_at_least=0):
    """A compound file with `streams` ((name, bytes), names sorted) in its root storage:
    streams under 4096 bytes in the mini stream, the others in sectors of their own."""
    size = 512 if major == 3 else 4096
    ids = size // 4
    small = [(n, d) for n, d in streams if len(d) < 4096]
    large = [(n, d) for n, d in streams if len(d) >= 4096]

    mini = bytearray()
    mini_fat = []
    mini_start = {}
    for name, data in small:
        count = max(1, -(-len(data) // 64)) if data else 0
        mini_start[name] = len(mini) // 64 if count else END
        for i in range(count):
            mini_fat.append(len(mini) // 64 + 1 if i + 1 < count else END)
            mini += data[i * 64:(i + 1) * 64].ljust(64, b"\0")

    def sectors(n):
        return -(-n // size)

    entries_count = 1 + len(streams)
    dir_sectors = sectors(entries_count * 128)
    mini_fat_sectors = sectors(len(mini_fat) * 4)
    mini_sectors = sectors(len(mini))
    large_sectors = [sectors(len(d)) for _, d in large]
    data_sectors = dir_sectors + mini_fat_sectors + mini_sectors + sum(large_sectors)
    fat_count, difat_count = 1, 0
    while True:
        fat_count = max(fat_count, fat_sectors_at_least)
        difat_count = -(-(fat_count - 109) // (ids - 1)) if fat_count > 109 else 0
        total = fat_count + difat_count + data_sectors
        if fat_count * ids >= total:
            break
        fat_count += 1

    fat = [FREE] * (fat_count * ids)
    for i in range(fat_count):
        fat[i] = FAT
    for i in range(difat_count):
        fat[fat_count + i] = DIFAT
    at = fat_count + difat_count

    def chain(count):
        nonlocal at
        if count == 0:
            return END
        first = at
        for i in range(count):
            fat[at] = at + 1 if i + 1 < count else END
            at += 1
        return first

    dir_start = chain(dir_sectors)
    mini_fat_start = chain(mini_fat_sectors)
    mini_stream_start = chain(mini_sectors)
    large_start = [chain(n) for n in large_sectors]

    names = [n for n, _ in streams]
    # The root's children as a chain of right siblings, in the format's name order.
    order = sorted(range(len(names)), key=lambda i: sort_key(names[i]))
    right = {order[k]: order[k + 1] + 1 for k in range(len(order) - 1)}
    entries = directory_entry("Root Entry", 5, child=order[0] + 1 if order else NONE, start=mini_stream_start,
                              size=len(mini))
    for i, (name, data) in enumerate(streams):
        if len(data) < 4096:
            start = mini_start[name]
        else:
            start = large_start[[n for n, _ in large].index(name)]
        entries += directory_entry(name, 2, right=right.get(i, NONE), start=start, size=len(data))
    entries = entries.ljust(dir_sectors * size, b"\0")

    difat_in_header = [i if i < fat_count else FREE for i in range(109)]
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, major, 0xFFFE, 9 if major == 3 else 12, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", dir_sectors if major == 4 else 0, fat_count, dir_start, 0, 4096,
                            mini_fat_start, mini_fat_sectors, fat_count if difat_count else END, difat_count)
              + struct.pack("<109I", *difat_in_header))
    out = bytearray(header.ljust(size, b"\0"))
    out += struct.pack("<%dI" % len(fat), *fat)
    for d in range(difat_count):
        listed = [109 + d * (ids - 1) + j for j in range(ids - 1)]
        listed = [i if i < fat_count else FREE for i in listed]
        listed.append(fat_count + d + 1 if d + 1 < difat_count else END)
        out += struct.pack("<%dI" % ids, *listed)
    out += entries
    out += bytes(struct.pack("<%dI" % len(mini_fat), *mini_fat)).ljust(mini_fat_sectors * size, b"\xff")
    out += bytes(mini).ljust(mini_sectors * size, b"\0")
    for _, data in large:
        out += data.ljust(sectors(len(data)) * size, b"\0")
    return bytes(out)


def compound_seeds():
    streams = [("Small", b"a small stream in the mini stream"), ("Large", bytes(range(256)) * 20),
               ("\u00c9t\u00e9", b"")]
    seeds = {
        "version3.cfb": compound_file(3, streams),
        "version4.cfb": compound_file(4, streams),
        # More FAT sectors than the header lists: the rest are found through a DIFAT sector.
        "difat.cfb": compound_file(3, streams[:1], fat_sectors_at_least=110),
    }
    for name, data in seeds.items():
        ole = olefile.OleFileIO(data)
        listed = sorted("/".join(path) for path in ole.listdir())
        expected = sorted(n for n, _ in (streams[:1] if name == "difat.cfb" else streams))
        assert listed == expected, (name, listed)
        for stream in listed:
            assert ole.openstream(stream).read() == dict(streams)[stream], (name, stream)
        write("compound_storage", name, data)


zip_seeds()
toolbox_seeds()
compound_seeds()
