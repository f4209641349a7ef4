// Arbitrary bytes as a local geodatabase file. What opens is read the way the toolbox layer
// reads it: its schema and release, every row of "GDB_Toolboxes" and of each table it names,
// every value of each row, the catalog's toolbox and tool items with their data elements, and
// the user metadata of each listed name; then one row is written and read back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/data_access/geodatabase.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

namespace fs = std::filesystem;

// Takes the length from the string, so a zero character inside a name read from the file does not
// cut it short.
unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

// A value that is not a text, or a null BSTR, gives an empty string; a text is taken up to its
// first zero character.
std::wstring text_of(const VARIANT& value) { return value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L""; }

// Every value of every row; the texts of the columns named `names` (when present) collected.
void read_all(ICursor* cursor, const wchar_t* name_column, std::vector<std::wstring>* names)
{
    com_ptr<IFields> fields;
    LONG count = 0;
    // Stays -1 when no column is asked for or found, and so matches no `i` below. Likewise `count`
    // stays 0 if the fields cannot be had: the rows are still fetched, without their values.
    LONG name_index = -1;
    if (SUCCEEDED(cursor->get_Fields(fields.put()))) {
        fields->get_FieldCount(&count);
        if (name_column != nullptr)
            fields->FindField(bstr(name_column).get(), &name_index);
    }
    for (com_ptr<IRow> row; cursor->NextRow(row.put()) == S_OK;) {
        for (LONG i = 0; i < count; ++i) {
            // Declared inside the loop so that each value is freed before the next one is read.
            unique_variant value;
            row->get_Value(i, value.get());
            if (i == name_index && names != nullptr)
                names->push_back(text_of(*value.get()));
        }
    }
}

void read_geodatabase(IWorkspace* gdb)
{
    VARIANT_BOOL catalog = VARIANT_FALSE;
    // The interfaces asked for in this function are used without a test for null, so the workspace
    // passed in has to implement them.
    com_ptr<IWorkspace>(gdb).as<IGeodatabaseSchema>()->get_IsCatalogSchema(&catalog);
    LONG major = 0;
    com_ptr<IWorkspace>(gdb).as<IGeodatabaseRelease>()->get_MajorVersion(&major);

    auto tables = com_ptr<IWorkspace>(gdb).as<ITableWorkspace>();
    std::vector<std::wstring> names;
    com_ptr<IQueryDef> definition;
    // A failure at any step here leaves `names` empty, and the catalog below can still fill it.
    if (SUCCEEDED(tables->CreateQueryDef(definition.put()))) {
        definition->put_Tables(bstr(L"GDB_Toolboxes").get());
        definition->put_SubFields(bstr(L"DatabaseName, Owner, Name, Alias, HelpContext").get());
        com_ptr<ICursor> cursor;
        if (SUCCEEDED(definition->Evaluate(cursor.put())))
            read_all(cursor.get(), L"Name", &names);
    }
    auto item_list = com_ptr<IWorkspace>(gdb).as<ICatalog>();
    // Both item types add to the list that the table rows began, so one pass below serves both
    // schemas.
    for (const GUID& type : {gdb_item_type_toolbox, gdb_item_type_tool}) {
        com_ptr<ICatalogItems> items;
        if (FAILED(item_list->FindItems(type, items.put())))
            continue;
        LONG count = 0;
        items->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<ICatalogItem> item;
            if (FAILED(items->get_Item(i, item.put())))
                continue;
            unique_bstr name;
            item->get_Name(name.put());
            // An item without a name is kept as an empty text, which OpenTable and ReadMetadata
            // then get as well.
            names.push_back(name.get() ? name.get() : L"");
            com_ptr<IDataElement> element;
            // The element is dropped at once; building it from the stored item is what is
            // exercised.
            item->get_DataElement(element.put());
        }
    }
    auto metadata = com_ptr<IWorkspace>(gdb).as<IUserMetadataStore>();
    // Duplicates are not removed: a name listed twice has its table read twice and gets two new
    // rows.
    for (const auto& name : names) {
        com_ptr<ITable> table;
        // A name that is no table just fails here and goes on to the metadata.
        if (SUCCEEDED(tables->OpenTable(bstr(name).get(), table.put()))) {
            com_ptr<ICursor> cursor;
            if (SUCCEEDED(table->Search(nullptr, VARIANT_TRUE, cursor.put())))
                read_all(cursor.get(), nullptr, nullptr);
            com_ptr<IRow> row;
            // Comes after the reading pass, so that pass sees the rows as the input had them. A
            // refused row or store is an accepted outcome.
            if (SUCCEEDED(table->CreateRow(row.put())) && SUCCEEDED(row->Store())) {
                LONG oid = 0;
                // The id is asked for after Store and leads back to the same row through GetRow.
                row->get_OID(&oid);
                com_ptr<IRow> back;
                table->GetRow(oid, back.put());
            }
        }
        com_ptr<IPropertySet> set;
        metadata->ReadMetadata(bstr(name).get(), 17, set.put());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::use_library_classes();
    static fuzz_support::scratch_folder folder("geodatabase_file");
    const fs::path file = folder.path / "input.sqlite";
    std::error_code ignored;
    // Leftover SQLite side files of the previous input would otherwise be read together with this
    // one. Errors are ignored, and a missing file is not one.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(file.string() + suffix, ignored);
    // The temporary stream closes at the semicolon, which puts the whole input on disk before the
    // open.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    com_ptr<IWorkspace> gdb;
    if (SUCCEEDED(OpenLocalGeodatabase(text::from_utf8(file.string()), gdb.put())))
        read_geodatabase(gdb.get());
    // Zero also for bytes that did not open: libFuzzer may then keep such an input in its corpus.
    return 0;
}
