// A fresh process that asks the data-type registry for each name on its command line and
// prints one line per name: the made data type's name, "none" when the registry does not
// know the name, or "failed". The registry loads from the cache root of this process's
// environment, as in any host.
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "platform/unknwn.h"
#include "toolbox_format/parameters/datatype_registry.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        com_ptr<IGPDataType> type;
        if (!lib_utbx::create_datatype(text::from_utf8(argv[i]), type.put())) {
            std::puts("failed");
            continue;
        }
        BSTR name = nullptr;
        if (!type || FAILED(type->get_Name(&name))) {
            std::puts("none");
            continue;
        }
        std::puts(text::to_utf8(std::wstring(name, SysStringLen(name))).c_str());
        SysFreeString(name);
    }
    return 0;
}
