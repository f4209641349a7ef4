"""Times Python's zipfile and json over the tools of a toolbox, for comparison with loading
every tool of it through load_tool and load_name_content.

Usage: /usr/bin/python3 tool_load_bench.py (archive|folder) PATH PASSES

One pass lists the tools of "toolbox.content", and for each reads and parses its
"tool.content" and "tool.content.rc" and lists its folder's entries (the image names). Prints
one line: "<tools> <mean seconds of a pass>", timed inside the process around the passes.
"""
import json
import os
import sys
import time
import zipfile


def archive_pass(path):
    with zipfile.ZipFile(path) as z:
        # The entries of each folder, gathered once, as our archive index keeps them.
        folders = {}
        for name in z.namelist():
            folders.setdefault(name.rpartition('/')[0], []).append(name)
        tools = json.loads(z.read('toolbox.content'))['toolsets']['<root>']['tools']
        for tool in tools:
            folder = tool + '.tool/'
            json.loads(z.read(folder + 'tool.content'))
            json.loads(z.read(folder + 'tool.content.rc'))
            [n for n in folders.get(tool + '.tool', []) if '/tool.icon.' in n]
    return len(tools)


def folder_pass(path):
    with open(os.path.join(path, 'toolbox.content'), encoding='utf-8') as f:
        tools = json.load(f)['toolsets']['<root>']['tools']
    for tool in tools:
        folder = os.path.join(path, tool + '.tool')
        with open(os.path.join(folder, 'tool.content'), encoding='utf-8') as f:
            json.load(f)
        with open(os.path.join(folder, 'tool.content.rc'), encoding='utf-8') as f:
            json.load(f)
        os.listdir(folder)
    return len(tools)


def main(kind, path, passes):
    one_pass = archive_pass if kind == 'archive' else folder_pass
    tools = one_pass(path)
    total = 0.0
    for _ in range(passes):
        start = time.perf_counter()
        tools = one_pass(path)
        total += time.perf_counter() - start
    print(tools, total / passes)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
