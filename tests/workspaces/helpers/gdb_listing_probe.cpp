// A fresh process that opens a geodatabase file and prints the names of its toolboxes, one
// per line, as its toolbox workspace lists them. Exit 1 when the file does not open or the
// listing fails.
#include <cstdio>
#include <string>

#include "host/data_access/geodatabase.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/text.h"
#include "platform/unique_any.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);

int main(int argc, char** argv)
{
    // The library's classes come from its class-object map, which registers at load; the
    // geodatabase aggregates its toolbox workspace from there.
    static const void* const entry = reinterpret_cast<const void*>(&DllGetClassObject);
    (void)entry;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <geodatabase file>\n", argv[0]);
        return 2;
    }
    com_ptr<IWorkspace> gdb;
    if (FAILED(OpenLocalGeodatabase(text::from_utf8(argv[1]), gdb.put())))
        return 1;
    com_ptr<IToolboxWorkspace> toolboxes;
    com_ptr<IEnumWerkbinName> names;
    if (FAILED(gdb->QueryInterface(IID_IToolboxWorkspace, toolboxes.put_void())) ||
        FAILED(toolboxes->get_ToolboxNames(names.put())) || !names)
        return 1;
    for (;;) {
        com_ptr<IWerkbinName> name;
        if (names->Next(name.put()) != S_OK || !name)
            break;
        com_ptr<IDatasetName> dataset_name;
        unique_bstr text;
        if (FAILED(name->QueryInterface(IID_IDatasetName, dataset_name.put_void())) || FAILED(dataset_name->get_Name(text.put())))
            return 1;
        std::printf("%s\n", text::to_utf8(std::wstring(text.get(), SysStringLen(text.get()))).c_str());
    }
    return 0;
}
