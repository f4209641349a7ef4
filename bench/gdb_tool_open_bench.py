"""Times Python's sqlite3 doing the reads of opening a geodatabase toolbox and every tool.

Usage: /usr/bin/python3 gdb_tool_open_bench.py GEODATABASE TOOLBOX PASSES

One pass, on one open connection, reads what the toolbox open reads: the file's schema and
release, the definitions (identifier, names, fields) of the registration table and of the
toolbox's table, the toolbox's registration row, its user metadata, and the listing of its
tool rows; then, per tool, its whole row, the stored tool included. Statements are Python's
cached prepared ones. Prints one line: "<tools> <mean seconds of a pass>", timed inside the
process around the passes only.
"""
import sqlite3
import sys
import time


def table_definition(con, name):
    table_id, = con.execute('SELECT id FROM _tables WHERE db = ? AND owner = ? AND name = ?', ('', '', name)).fetchone()
    con.execute('SELECT db, owner, name FROM _tables WHERE id = ?', (table_id,)).fetchone()
    fields = con.execute('SELECT name, type, length FROM _fields WHERE table_id = ? ORDER BY pos', (table_id,)).fetchall()
    return '"t_%d"' % table_id, [f[0] for f in fields]


def columns(names):
    return ', '.join('"%s"' % n for n in names)


def one_pass(con, toolbox):
    for key in ('schema', 'release_major', 'release_minor'):
        con.execute('SELECT value FROM _gdb_info WHERE key = ?', (key,)).fetchone()
    registrations, registration_fields = table_definition(con, 'GDB_Toolboxes')
    tools, tool_fields = table_definition(con, toolbox)
    con.execute('SELECT "OBJECTID", %s FROM %s WHERE "Name" = ? COLLATE NOCASE ORDER BY "OBJECTID"'
                % (columns(registration_fields), registrations), (toolbox,)).fetchall()
    con.execute('SELECT data FROM _user_metadata WHERE name = ? AND dataset_type = ?', (toolbox, 17)).fetchone()
    listed = {}
    for oid, name, *_ in con.execute('SELECT "OBJECTID", "Name", "DisplayName", "Description", "Category", "Type" FROM %s'
                                     ' ORDER BY "OBJECTID"' % tools):
        listed[name] = oid
    row = 'SELECT "OBJECTID", %s FROM %s WHERE "OBJECTID" = ?' % (columns(tool_fields), tools)
    read = 0
    for name in listed:
        values = con.execute(row, (listed[name],)).fetchone()
        read += values is not None and isinstance(values[-1], bytes)
    return read


def main(path, toolbox, passes):
    con = sqlite3.connect(path)
    one_pass(con, toolbox)
    total = 0.0
    tools = 0
    for _ in range(passes):
        start = time.perf_counter()
        tools = one_pass(con, toolbox)
        total += time.perf_counter() - start
    print(tools, total / passes)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
