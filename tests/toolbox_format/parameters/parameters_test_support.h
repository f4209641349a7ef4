// Helpers of the parameter record tests, beside the framework tests' own (creating
// coclasses, BSTR and VARIANT values): compound data types built in one expression, golden
// files, the JSON text of a record, and a process registry that knows the framework's types.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "host/framework/framework_fixture.h"
#include "host/framework/framework_values.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "toolbox_format/parameters/datatype_registry_internal.h"
#include "toolbox_format/storage/document.h"

namespace parameters_test {

using framework_test::bstr;
using framework_test::create;
using framework_test::text_of;

inline std::wstring name_of(IGPDataType* type)
{
    unique_bstr name;
    if (type == nullptr || FAILED(type->get_Name(name.put())))
        return L"<none>";
    return text_of(name.get());
}

// A data type of any name: the framework's stand-in for unknown names, given that name.
inline com_ptr<IGPDataType> named_type(const wchar_t* name)
{
    auto type = create<IGPDataType>(CLSID_GPUnknownDataType);
    type.as<IGPUnknownDataType>()->put_Name(bstr(name).get());
    return type;
}

inline com_ptr<IGPDataType> composite(std::initializer_list<com_ptr<IGPDataType>> members)
{
    auto type = create<IGPDataType>(CLSID_GPCompositeDataType);
    for (const auto& member : members)
        type.as<IGPCompositeDataType>()->AddDataType(member.get());
    return type;
}

inline com_ptr<IGPDataType> multivalue(const com_ptr<IGPDataType>& member)
{
    auto type = create<IGPDataType>(CLSID_GPMultiValueType);
    type.as<IGPMultiValueType>()->putref_MemberDataType(member.get());
    return type;
}

struct column {
    com_ptr<IGPDataType> type;
    const wchar_t* title = nullptr;
    const wchar_t* control = nullptr;
};

inline com_ptr<IGPDataType> value_table(std::initializer_list<column> columns)
{
    auto type = create<IGPDataType>(CLSID_GPValueTableType);
    for (const auto& c : columns) {
        com_ptr<IUID> control;
        if (c.control != nullptr) {
            control = create<IUID>(CLSID_UID);
            unique_variant value;
            value.get()->vt = VT_BSTR;
            value.get()->bstrVal = SysAllocString(c.control);
            control->put_Value(*value.get());
        }
        unique_bstr title(c.title ? SysAllocString(c.title) : nullptr);
        type.as<IGPValueTableType>()->AddDataType(c.type.get(), title.get(), 0, control.get());
    }
    return type;
}

// Equal through IClone, as the framework compares its objects; two nulls are equal.
inline bool equal(IUnknown* a, IUnknown* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return framework_test::equal(a, b);
}

// The pretty JSON text of a node, as the content files hold it.
inline std::wstring json_of(const lib_utbx::tnode& node) { return node.to_json(L"", true); }

inline std::filesystem::path golden_folder()
{
    return std::filesystem::path(VORN_SOURCE_DIR) / "tests/toolbox_format/parameters/golden";
}

// The text of a golden file, decoded from UTF-8.
inline std::wstring golden(const std::string& name)
{
    std::ifstream in(golden_folder() / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "golden file " << name;
    return text::from_utf8(std::string(std::istreambuf_iterator<char>(in), {}));
}

inline std::string class_text(const CLSID& clsid)
{
    wchar_t buffer[40] = {};
    StringFromGUID2(clsid, buffer, 40);
    return text::to_utf8(buffer);
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process registry loads, while this lives, from a scratch cache folder whose file names
// every simple data type of the framework and the registry's own names, each by its class;
// afterwards it loads from the cache root again.
class registry_scope {
public:
    registry_scope()
    {
        std::string json = "{";
        std::size_t count = 0;
        const auto* catalogue = framework::data_type_catalogue(count);
        for (std::size_t i = 0; i < count; ++i)
            json += "\"" + text::to_utf8(catalogue[i].name) + "\": \"" + class_text(*catalogue[i].clsid) + "\", ";
        json += "\"GPMultiValue\": \"" + class_text(CLSID_GPMultiValueType) + "\", ";
        json += "\"GPComposite\": \"" + class_text(CLSID_GPCompositeDataType) + "\", ";
        json += "\"GPValueTable\": \"" + class_text(CLSID_GPValueTableType) + "\", ";
        json += "\"FMESourceDatasetType\": \"" + class_text(CLSID_FMEDatasetType) + "\", ";
        json += "\"FMEDestDatasetType\": \"" + class_text(CLSID_FMEDatasetType) + "\"}";
        put_file(m_folder.path() / text::to_utf8(lib_utbx::internal::datatype_cache_file_name()), json);
        lib_utbx::internal::set_datatype_registry_source(system_test::wide(m_folder.path()), nullptr);
    }
    ~registry_scope() { lib_utbx::internal::reset_datatype_registry_source(); }
    registry_scope(const registry_scope&) = delete;
    registry_scope& operator=(const registry_scope&) = delete;

private:
    system_test::scratch_folder m_folder;
};

}  // namespace parameters_test
