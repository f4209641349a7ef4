// The library's own resource texts, served when no localized resource module is present.
#pragma once

#include <span>

#include "platform/string_table.h"

namespace vorn {

// The string table with the ids 5000 to 5036 (some ids unused).
std::span<const string_table_entry> LibraryStrings() noexcept;

}  // namespace vorn
