// Helpers of the geodatabase toolbox tests: geodatabase files made by the data-access layer,
// the toolbox workspace they aggregate, a plain tool kind to store, rows written straight
// into tables, and the debugger output captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/plain_tool.h"
#include "core/tool_factory.h"
#include "host/data_access/data_access_test_support.h"
#include "host/data_access/fault_geodatabase.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/storecore/GdbCoreUtil.h"
#include "platform/debug_output.h"
#include "workspaces/workspaces_test_support.h"

namespace gdb_toolbox_test {

using data_access_test::temp_folder;
using workspaces_test::bstr;
using workspaces_test::wide;

// Has the signature RegisterToolKind expects, so that CreateTool for the script kind can make a
// plain tool.
inline GPTool* make_plain_tool(IGPToolCache* owner) { return new core_test::PlainTool(owner, vorn_tool_kind_script); }

// What the debugger output received while the capture lived.
class debug_capture {
public:
    // Remembers the sink that was in place, which the destructor puts back, so nested captures
    // must end in reverse order. All captures share one text, and starting another empties it.
    debug_capture() { m_previous = set_debug_output_sink(&sink); text().clear(); }
    ~debug_capture() { set_debug_output_sink(m_previous); }
    // Static because the sink is a bare function pointer that cannot carry an object. The text
    // therefore outlives the capture and can be read after it has ended.
    static std::wstring& text()
    {
        static std::wstring captured;
        return captured;
    }

private:
    static void sink(LPCWSTR line) { text() += line; }
    debug_output_sink m_previous = nullptr;
};

class GdbToolboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The object is dropped at once; making it brings in the library's classes, which a
        // geodatabase needs in order to aggregate the toolbox workspace.
        workspaces_test::create<IUnknown>(CLSID_DETool);
        // The table of tool kinds outlives a single test, so the constructor replaced here is kept
        // and registered again in TearDown.
        m_previous_kind = RegisterToolKind(vorn_tool_kind_script, &make_plain_tool);
    }
    void TearDown() override { RegisterToolKind(vorn_tool_kind_script, m_previous_kind); }

    com_ptr<IWorkspace> make_gdb(const geodatabase_layout& layout = {}, const std::string& name = "a.gdb")
    {
        com_ptr<IWorkspace> gdb;
        EXPECT_EQ(CreateLocalGeodatabase(m_folder.file(name), layout, gdb.put()), S_OK);
        return gdb;
    }
    com_ptr<IWorkspace> open_gdb(const std::string& name = "a.gdb")
    {
        com_ptr<IWorkspace> gdb;
        EXPECT_EQ(OpenLocalGeodatabase(m_folder.file(name), gdb.put()), S_OK);
        return gdb;
    }
    // The toolbox workspace is aggregated into the geodatabase, so it is reached by QueryInterface
    // on the geodatabase and not created separately.
    static com_ptr<IToolboxWorkspace> toolboxes_of(IUnknown* gdb)
    {
        com_ptr<IToolboxWorkspace> toolboxes;
        EXPECT_EQ(gdb->QueryInterface(IID_IToolboxWorkspace, toolboxes.put_void()), S_OK);
        return toolboxes;
    }
    static com_ptr<IWerkbin> create_toolbox(IUnknown* gdb, const std::wstring& name, const std::wstring& alias = L"al")
    {
        com_ptr<IWerkbin> toolbox;
        EXPECT_EQ(toolboxes_of(gdb)->CreateToolbox(bstr(name).get(), bstr(alias).get(), toolbox.put()), S_OK) << name;
        return toolbox;
    }
    static com_ptr<IWerkbin> open_toolbox(IUnknown* gdb, const std::wstring& name)
    {
        com_ptr<IWerkbin> toolbox;
        EXPECT_EQ(toolboxes_of(gdb)->OpenToolbox(bstr(name).get(), toolbox.put()), S_OK) << name;
        return toolbox;
    }
    // A stored plain tool of `toolbox`.
    static com_ptr<IGPTool> add_tool(IWerkbin* toolbox, const std::wstring& name, const std::wstring& category = L"",
                                     const std::wstring& description = L"")
    {
        com_ptr<IGPTool> tool;
        // The text after the name is the name plus " shown", so "Clip" gives "Clip shown" and a
        // test can tell the two apart. Mind the order: CreateTool takes the description before the
        // category, the reverse of this helper.
        EXPECT_EQ(toolbox->CreateTool(vorn_tool_kind_script, bstr(name).get(), bstr(name + L" shown").get(),
                                      bstr(description).get(), bstr(category).get(), nullptr, tool.put()),
                  S_OK);
        // CreateTool only makes the tool object; saving it is a separate step through
        // IWerkbinImpl. A failed creation skips that step and gives the caller a null pointer.
        if (tool) {
            com_ptr<IWerkbinImpl> impl;
            toolbox->QueryInterface(impl.put());
            EXPECT_EQ(impl->StoreTool(tool.get()), S_OK);
        }
        return tool;
    }
    // Keeps the enumerator's order and any duplicates. A null enumerator gives an empty list.
    static std::vector<std::wstring> names_of(IEnumDatasetName* names)
    {
        std::vector<std::wstring> result;
        com_ptr<IDatasetName> name;
        while (names && names->Next(name.put()) == S_OK) {
            unique_bstr text;
            name->get_Name(text.put());
            result.push_back(wide(text.get()));
        }
        return result;
    }
    static std::vector<std::wstring> listed(IUnknown* gdb)
    {
        com_ptr<IEnumWerkbinName> names;
        EXPECT_EQ(toolboxes_of(gdb)->get_ToolboxNames(names.put()), S_OK);
        std::vector<std::wstring> result;
        com_ptr<IWerkbinName> name;
        while (names && names->Next(name.put()) == S_OK) {
            unique_bstr text;
            // The enumerator hands out IWerkbinName, and the plain name is read from the same
            // object through IDatasetName.
            name.as<IDatasetName>()->get_Name(text.put());
            result.push_back(wide(text.get()));
        }
        return result;
    }
    static std::vector<std::wstring> tool_names(IWerkbin* toolbox)
    {
        std::vector<std::wstring> result;
        com_ptr<IEnumGPToolName> names;
        EXPECT_EQ(toolbox->get_ToolNames(names.put()), S_OK);
        com_ptr<IGPToolName> name;
        while (names && names->Next(name.put()) == S_OK) {
            unique_bstr text;
            name.as<IDatasetName>()->get_Name(text.put());
            result.push_back(wide(text.get()));
        }
        return result;
    }
    static bool table_exists(IUnknown* gdb, const std::wstring& name)
    {
        com_ptr<ITableWorkspace> tables;
        gdb->QueryInterface(tables.put());
        com_ptr<ITable> table;
        // Existence is judged by trying to open the table, so every failure to open counts as
        // absent.
        return SUCCEEDED(tables->OpenTable(bstr(name).get(), table.put()));
    }
    static com_ptr<ITable> open_table(IUnknown* gdb, const std::wstring& name)
    {
        com_ptr<ITableWorkspace> tables;
        gdb->QueryInterface(tables.put());
        com_ptr<ITable> table;
        EXPECT_EQ(tables->OpenTable(bstr(name).get(), table.put()), S_OK) << name;
        return table;
    }
    // A new row of `table` with the given texts (by field name) and small integers.
    static void insert_row(ITable* table, const std::vector<std::pair<std::wstring, std::wstring>>& texts,
                           const std::vector<std::pair<std::wstring, SHORT>>& numbers = {})
    {
        com_ptr<IRow> row;
        ASSERT_EQ(table->CreateRow(row.put()), S_OK);
        com_ptr<IFields> fields;
        ASSERT_EQ(row->get_Fields(fields.put()), S_OK);
        for (const auto& [field, text] : texts) {
            LONG index = -1;
            // The result is not looked at: an unknown field shows as an index still below zero,
            // which the next check catches. That check leaves this function only, before Store,
            // and the calling test goes on.
            fields->FindField(bstr(field).get(), &index);
            ASSERT_GE(index, 0) << field;
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(text.c_str());
            EXPECT_EQ(row->put_Value(index, value), S_OK);
            // Frees the string allocated for this field. The small integers below own no memory
            // and need no such call.
            VariantClear(&value);
        }
        for (const auto& [field, number] : numbers) {
            LONG index = -1;
            fields->FindField(bstr(field).get(), &index);
            ASSERT_GE(index, 0) << field;
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_I2;
            value.iVal = number;
            EXPECT_EQ(row->put_Value(index, value), S_OK);
        }
        // Comes after all the values have been put, so the row is stored complete.
        ASSERT_EQ(row->Store(), S_OK);
    }
    static bool has_metadata(IUnknown* gdb, const std::wstring& name)
    {
        com_ptr<IWorkspace> workspace;
        gdb->QueryInterface(IID_IWorkspace, workspace.put_void());
        com_ptr<IPropertySet> metadata;
        // Needs both S_OK and a property set, so a call that succeeds without giving one counts as
        // no metadata.
        return GdbCoreUtil::ReadUserMetadata(workspace.get(), bstr(name).get(), 17, metadata.put()) == S_OK && metadata;
    }
    static void write_metadata(IUnknown* gdb, const std::wstring& name)
    {
        com_ptr<IToolboxWorkspaceImpl> impl;
        ASSERT_EQ(gdb->QueryInterface(impl.put()), S_OK);
        // The set stays empty, which is enough for has_metadata, as that looks at presence and not
        // at content.
        auto metadata = workspaces_test::create<IPropertySet>(CLSID_PropertySet);
        ASSERT_EQ(impl->WriteToolboxMetadata(bstr(name).get(), metadata.get()), S_OK);
    }

#ifdef VORN_GDB_LISTING_PROBE
    // The toolboxes a new process lists in the file `name`, in order; "[failed]" last when
    // that process fails.
    std::vector<std::wstring> listed_in_fresh_process(const std::string& name = "a.gdb") const
    {
        std::vector<std::wstring> result;
        // Error output is merged into the normal output, so a message from the process appears
        // among the lines and shows up in a failed comparison.
        const std::string command =
            std::string("'") + VORN_GDB_LISTING_PROBE + "' '" + text::to_utf8(m_folder.file(name)) + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return {L"[cannot run]"};
        std::string output;
        char buffer[4096];
        std::size_t n = 0;
        // Reads to the end before pclose, so the process cannot be left waiting on a full pipe.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) != 0)
            output.append(buffer, n);
        const int status = pclose(pipe);
        // Splits at line feeds without adding an empty entry for the last one: "A\nB\n" gives A
        // from 0 to 1 and B from 2 to 3, then start is 4, the size, and the loop ends. A last line
        // without a line feed is kept too.
        for (std::size_t start = 0; start < output.size();) {
            const std::size_t end = output.find('\n', start);
            result.push_back(text::from_utf8(output.substr(start, end == std::string::npos ? std::string::npos : end - start)));
            start = end == std::string::npos ? output.size() : end + 1;
        }
        // The exit code means something only after a normal exit, so WIFEXITED is asked first;
        // death by a signal counts as failure as well.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result.push_back(L"[failed]");
        return result;
    }
#endif

    // This is the folder type of the data-access tests, whose file() gives the path for a name,
    // unlike the folder of the workspace tests, where file() writes a file.
    temp_folder m_folder;
    tool_constructor m_previous_kind = nullptr;
};

}  // namespace gdb_toolbox_test
