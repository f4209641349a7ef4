// One whole process of the tool content read benchmark: opens the archive named by its
// argument, loads every tool.content of it with tnode::load and prints the number of entries
// and of values read, so that the benchmark can check it did the same work as Python.
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "tool_content_read.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    lib_utbx::zip_io storage;
    if (!storage.initialize(text::from_utf8(argv[1]), false)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::wstring> names = tool_content_read::tool_content_names(storage);
    std::size_t values = 0;
    for (const std::wstring& name : names) {
        lib_utbx::document doc(lib_utbx::document::json);
        const utbx::error_type result = lib_utbx::tnode::load(storage, name, false, false, doc.root());
        if (result.failed()) {
            std::fprintf(stderr, "%s\n", text::to_utf8(result.message).c_str());
            return 1;
        }
        values += tool_content_read::leaf_count(*doc.root().node());
    }
    std::printf("%zu %zu\n", names.size(), values);
    return 0;
}
