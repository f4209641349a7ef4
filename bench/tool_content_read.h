// What the tool content read benchmark and its probe process share.
#pragma once

#include <string>
#include <vector>

#include "toolbox_format/storage/tnode.h"
#include "toolbox_format/storage/zip_io.h"

namespace tool_content_read {

// The names of the archive's tool.content entries, in the storage's order.
inline std::vector<std::wstring> tool_content_names(lib_utbx::zip_io& storage)
{
    std::vector<std::wstring> names;
    storage.enumerate(
        [&names](const std::wstring& name) {
            if (name.ends_with(L"/tool.content"))
                names.push_back(name);
            return false;
        },
        L"");
    return names;
}

// Nodes without children: the values read, counted as Python counts its leaves.
inline std::size_t leaf_count(const lib_utbx::ptree& node)
{
    if (node.empty())
        return 1;
    std::size_t count = 0;
    for (const auto& entry : node)
        count += leaf_count(entry.second);
    return count;
}

}  // namespace tool_content_read
