// Arbitrary bytes as a "controls.list" file: read into a table, whose every key must then
// map to one of the table's own controls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/controls_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    controls_table table;
    ReadControlsList(in, table);
    if (table.controls.empty())
        return 0;
    for (const auto& [key, control] : table.keys) {
        bool owned = false;
        for (const auto& held : table.controls)
            owned = owned || held.get() == control;
        if (!owned)
            std::abort();
    }
    return 0;
}
