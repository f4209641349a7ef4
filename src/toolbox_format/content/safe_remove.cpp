#include "toolbox_format/content/safe_remove.h"

#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

void safe_remove(backup_list&, std::error_code& error, toolbox_io&, std::wstring_view)
{
    error = std::make_error_code(std::errc::function_not_supported);
}

void drop_backup_list(backup_list& list) { list.clear(); }

void remove_backups(backup_list& list, toolbox_io&) { list.clear(); }

}  // namespace lib_utbx
