#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

std::wstring toolbox_io::enumerate_root(const entry_visitor& visitor) { return enumerate(visitor, L""); }

bool toolbox_io::holds(std::wstring_view, std::string_view) { return false; }

bool finish_entry(std::ostream& out)
{
    if (auto* finishable = dynamic_cast<finishable_stream*>(&out))
        return finishable->finish() && !out.fail();
    out.flush();
    return !out.fail();
}

}  // namespace lib_utbx
