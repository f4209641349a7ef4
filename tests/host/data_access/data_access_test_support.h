// Helpers of the geodatabase tests: a temporary folder, new geodatabase files, the tool
// table's fields, values and a dump of a file by the sqlite3 program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/data_access/geodatabase.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace data_access_test {

inline unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

// A fresh folder under the temporary folder, removed with everything in it.
class temp_folder {
public:
    temp_folder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("gdb_test_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~temp_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    std::wstring file(const std::string& name) const { return text::from_utf8((m_path / name).string()); }

private:
    std::filesystem::path m_path;
};

struct field_form {
    const wchar_t* name;
    LONG type;
    LONG length;
};

// The fields of a toolbox's tool table, in their order.
inline const std::vector<field_form>& tool_table_fields()
{
    static const std::vector<field_form> fields = {
        {L"OBJECTID", gdb_field_object_id, 0}, {L"Type", gdb_field_small_integer, 0}, {L"Name", gdb_field_text, 0},
        {L"DisplayName", gdb_field_text, 0},   {L"Description", gdb_field_text, 65535}, {L"Category", gdb_field_text, 65535},
        {L"Tool", gdb_field_blob, 65535}};
    return fields;
}

// Edit-form fields of the framework, as a caller builds them for CreateTable.
inline com_ptr<IFields> make_fields(const std::vector<field_form>& forms)
{
    com_ptr<IFields> fields;
    EXPECT_EQ(CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFields>(), fields.put_void()), S_OK);
    for (const auto& form : forms) {
        com_ptr<IFieldEdit> field;
        EXPECT_EQ(CoCreateInstance(CLSID_Field, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFieldEdit>(), field.put_void()), S_OK);
        field->put_Name(bstr(form.name).get());
        field->put_Type(form.type);
        field->put_Length(form.length);
        EXPECT_EQ(fields.as<IFieldsEdit>()->AddField(field.as<IField>().get()), S_OK);
    }
    return fields;
}

inline com_ptr<IWorkspace> create_gdb(const std::wstring& path, const geodatabase_layout& layout = {})
{
    com_ptr<IWorkspace> gdb;
    EXPECT_EQ(CreateLocalGeodatabase(path, layout, gdb.put()), S_OK);
    return gdb;
}

inline com_ptr<ITable> create_table(IUnknown* gdb, std::wstring_view name, const std::vector<field_form>& fields = tool_table_fields())
{
    com_ptr<ITableWorkspace> tables;
    EXPECT_EQ(gdb->QueryInterface(tables.put()), S_OK);
    com_ptr<ITable> table;
    EXPECT_EQ(tables->CreateTable(bstr(name).get(), make_fields(fields).get(), nullptr, nullptr, nullptr, table.put()), S_OK);
    return table;
}

inline com_ptr<ITable> open_table(IUnknown* gdb, std::wstring_view name, HRESULT expected = S_OK)
{
    com_ptr<ITableWorkspace> tables;
    EXPECT_EQ(gdb->QueryInterface(tables.put()), S_OK);
    com_ptr<ITable> table;
    EXPECT_EQ(tables->OpenTable(bstr(name).get(), table.put()), expected);
    return table;
}

inline unique_variant text_value(std::wstring_view text)
{
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return value;
}

inline unique_variant short_value(SHORT n)
{
    unique_variant value;
    value.get()->vt = VT_I2;
    value.get()->iVal = n;
    return value;
}

inline unique_variant long_value(LONG n)
{
    unique_variant value;
    value.get()->vt = VT_I4;
    value.get()->lVal = n;
    return value;
}

// A memory blob stream of the framework holding `bytes`, at its end as a writer leaves it.
inline unique_variant blob_value(const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, stream.put_void()), S_OK);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    unique_variant value;
    value.get()->vt = VT_UNKNOWN;
    value.get()->punkVal = stream.detach();
    return value;
}

// The bytes of a blob value, read through its stream from where it stands.
inline std::vector<BYTE> blob_bytes_of(const VARIANT& value)
{
    std::vector<BYTE> bytes;
    if (value.vt != VT_UNKNOWN || value.punkVal == nullptr)
        return bytes;
    com_ptr<IStream> stream;
    EXPECT_EQ(value.punkVal->QueryInterface(stream.put()), S_OK);
    BYTE buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return bytes;
}

inline std::wstring text_at(IRow* row, LONG index)
{
    unique_variant value;
    EXPECT_EQ(row->get_Value(index, value.get()), S_OK);
    return value.get()->vt == VT_BSTR ? wide(value.get()->bstrVal) : L"<not text>";
}

// Every row of every table of the file, as the sqlite3 program dumps it, without SQLite's
// record of the highest table identifier used (which only ever grows, so that no identifier
// comes back).
inline std::string dump(const std::wstring& path)
{
    const std::string command = "/usr/bin/sqlite3 '" + text::to_utf8(path) + "' .dump 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (line.find("sqlite_sequence") == std::string::npos)
            kept += line;
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return kept;
}

// One line of SQL run by the sqlite3 program, its output.
inline std::string sqlite3(const std::wstring& path, const std::string& sql)
{
    const std::string command = "/usr/bin/sqlite3 '" + text::to_utf8(path) + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace data_access_test
