/*
 * Turns data types into record trees and back, recursing through compound types: composites,
 * multivalues and value tables. Writing goes through write_record, which calls itself for members
 * and extends the key prefix at each level, so that column titles placed in the resource table get
 * keys of their own. Reading goes from read_datatype to read_record, then through the
 * member_readers table to the reader of the compound, which comes back to read_datatype for its
 * members. matches walks the same structure to test the simple types inside. The exported
 * functions that do this work are noexcept and run their bodies inside the edge helpers.
 */
#include "toolbox_format/parameters/datatype_records.h"

#include <string>
#include <vector>

#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "toolbox_format/parameters/datatype_registry.h"
#include "toolbox_format/parameters/parameters_internal.h"

namespace lib_utbx {

namespace {

using namespace parameters_detail;

constexpr std::wstring_view null_type_text = L"GPDataType cannot be NULL";
constexpr std::wstring_view null_member_type_text = L"GPMultiValueType member type cannot be NULL";
constexpr std::wstring_view too_deep_text = L"GPDataType nesting too deep";

// Joins prefix, step and number without separators; a caller that needs a closing dot adds it.
// With the prefix "p.", the step "dt" and the number 2 the result is "p.dt2".
std::wstring numbered(std::wstring_view prefix, std::wstring_view step, LONG number)
{
    std::wstring key(prefix);
    key += step;
    key += std::to_wstring(number);
    return key;
}

// Declared ahead because write_members calls it for members while write_record itself reaches
// write_members through the compound writers.
utbx::error_type write_record(std::wstring_view prefix, IGPDataType* type, const tnode& target, const rc_context& texts);

// Writes `count` members as the items of "datatypes" (nothing for none), member i with the
// prefix P + "dt" + i + "."; `member_at` gives member i (from 0), `after` adds what its item
// carries after the member's own record.
template <class MemberAt, class After>
utbx::error_type write_members(std::wstring_view prefix, LONG count, const tnode& target, const rc_context& texts,
                               MemberAt&& member_at, After&& after)
{
    if (count <= 0)
        return {};
    const tnode members = target.add_child(L"datatypes");
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPDataType> member = member_at(i);
        const tnode item = members.add_child(L"");
        // Keys count from 1 although members are fetched from 0: under the prefix "p.", member 0
        // is written with "p.dt1.". The first failure ends the loop, and the items added up to
        // then stay in the target.
        utbx::error_type written = write_record(numbered(prefix, L"dt", i + 1) + L".", member.get(), item, texts);
        if (written.failed())
            return written;
        after(i, item);
    }
    return {};
}

utbx::error_type write_composite_members(std::wstring_view prefix, IGPCompositeDataType* composite, const tnode& target,
                                         const rc_context& texts)
{
    LONG count = 0;
    composite->get_Count(&count);
    return write_members(
        prefix, count, target, texts,
        [&](LONG i) {
            com_ptr<IGPDataType> member;
            composite->get_DataType(i, member.put());
            return member;
        },
        [](LONG, const tnode&) {});
}

// Writes the columns as members, then adds to a column's item its title and the class id of its
// control, where it has them. The title key is built from the table's own prefix, not the
// column's: for the prefix "p.", column 1 (the second) has the members prefix "p.dt2." and the
// title key "p.title2".
utbx::error_type write_columns(std::wstring_view prefix, IGPValueTableType* table, const tnode& target, const rc_context& texts)
{
    LONG count = 0;
    table->get_Count(&count);
    return write_members(
        prefix, count, target, texts,
        [&](LONG i) {
            com_ptr<IGPDataType> column;
            table->get_DataType(i, column.put());
            return column;
        },
        [&](LONG i, const tnode& item) {
            unique_bstr display_name;
            table->get_DisplayName(i, display_name.put());
            // SysStringLen gives 0 for a null BSTR as well as for an empty one, so both leave out
            // "displayname" and take no key in the resource table.
            if (SysStringLen(display_name.get()) != 0)
                item.put_text(L"displayname", texts.place(numbered(prefix, L"title", i + 1), text_of(display_name.get())));
            com_ptr<IUID> control;
            table->get_ControlCLSID(i, control.put());
            if (control) {
                unique_variant value;
                control->get_Value(value.get());
                const std::wstring text = variant_text(*value.get());
                if (!text.empty())
                    item.put_text(L"control_guid", text);
            }
        });
}

// The type name goes in first, then the members according to the interface the object answers to.
// The interfaces are asked in a fixed order and the first match decides, so an object offering
// several is written as the earliest of them. A type offering none ends as a bare "type" entry.
utbx::error_type write_record(std::wstring_view prefix, IGPDataType* type, const tnode& target, const rc_context& texts)
{
    if (type == nullptr)
        return {1, std::wstring(null_type_text)};
    // Has to be a named local: it then lives until the call returns, so the calls for nested
    // members run while it is still in place.
    const datatype_depth depth;
    if (!depth.ok())
        return {1, std::wstring(too_deep_text)};
    target.put_text(L"type", datatype_name(type));

    com_ptr<IUnknown> object(type);
    if (const auto composite = object.as<IGPCompositeDataType>())
        return write_composite_members(prefix, composite.get(), target, texts);
    if (const auto multi = object.as<IGPMultiValueType>()) {
        com_ptr<IGPDataType> member;
        multi->get_MemberDataType(member.put());
        // Caught here rather than in the recursive call, which would report the general text for a
        // null type instead of the one naming the member.
        if (!member)
            return {1, std::wstring(null_member_type_text)};
        // A multivalue has one member, so its step carries no number: under "p." the member is
        // written with "p.dt.", and a value table in it would place its first title under
        // "p.dt.title1".
        return write_record(std::wstring(prefix) + L"dt.", member.get(), target.add_child(L"datatype"), texts);
    }
    if (const auto table = object.as<IGPValueTableType>())
        return write_columns(prefix, table.get(), target, texts);
    return {};
}

// Applies the test to the simple types at the ends of the structure; a compound is never passed to
// it. A composite matches when one of its members does, a multivalue when its member does, and a
// value table is judged by its first column alone. Null types, and nesting the depth guard
// refuses, answer false.
bool matches(IGPDataType* type, const std::function<bool(IGPDataType*)>& test)
{
    if (type == nullptr)
        return false;
    const datatype_depth depth;
    if (!depth.ok())
        return false;
    com_ptr<IUnknown> object(type);
    if (const auto composite = object.as<IGPCompositeDataType>()) {
        LONG count = 0;
        composite->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPDataType> member;
            composite->get_DataType(i, member.put());
            if (matches(member.get(), test))
                return true;
        }
        return false;
    }
    if (const auto multi = object.as<IGPMultiValueType>()) {
        com_ptr<IGPDataType> member;
        multi->get_MemberDataType(member.put());
        return matches(member.get(), test);
    }
    if (const auto table = object.as<IGPValueTableType>()) {
        LONG count = 0;
        table->get_Count(&count);
        // Stays null for a table without columns, which the recursive call then answers with
        // false.
        com_ptr<IGPDataType> first;
        if (count > 0)
            table->get_DataType(0, first.put());
        return matches(first.get(), test);
    }
    return test(type);
}

// The data type of a member record. A name the registry does not know becomes the stand-in
// for unknown data types carrying that name: a null member would make the next write of
// the compound fail.
bool read_member(const rc_resources& texts, const tnode& record, com_ptr<IGPDataType>& member)
{
    com_ptr<IGPDataType> made;
    const bool read = read_datatype(texts, record, made.put());
    if (made || !read) {
        member = std::move(made);
        return read;
    }
    std::wstring name;
    record.get_text(L"type", name);
    com_ptr<IGPUnknownDataType> unknown;
    if (CoCreateInstance(CLSID_GPUnknownDataType, nullptr, creation_context, uuidof<IGPUnknownDataType>(), unknown.put_void()) !=
            S_OK ||
        !unknown)
        return false;
    const unique_bstr text = make_bstr(name);
    if (!text || FAILED(unknown->put_Name(text.get())))
        return false;
    member = unknown.as<IGPDataType>();
    return static_cast<bool>(member);
}

// Reads every item of "datatypes" as a member and hands it, with its item, to `add`; false
// when there is no item, or at the first item that fails to read or to be added.
template <class Add>
bool read_members(const rc_resources& texts, const tnode& record, Add&& add)
{
    const std::vector<tnode> items = record.items(L"datatypes/");
    if (items.empty())
        return false;
    for (const tnode& item : items) {
        com_ptr<IGPDataType> member;
        if (!read_member(texts, item, member) || !add(item, member.get()))
            return false;
    }
    return true;
}

// Compound types by the name in their record, with the function that fills in their members. A
// null reader means the type is accepted as created, with nothing more read from the record.
constexpr datatype_member_reader_entry member_readers[] = {
    {L"GPMultiValue", &read_multivalue_datatype},
    {L"GPComposite", &read_composite_datatype},
    {L"GPValueTable", &read_value_table_datatype},
    {L"GPKVGeoData", nullptr},
    {L"GPAnnotationLayer", nullptr},
};

// Creates the type by name, then lets the matching entry of member_readers fill it. True with
// nothing stored in `type` means that the name gave no data type, so a caller has to check the
// pointer as well as the result.
bool read_record(const rc_resources& texts, const tnode& record, IGPDataType** type)
{
    const datatype_depth depth;
    if (!depth.ok())
        return false;
    std::wstring name;
    record.get_text(L"type", name);
    com_ptr<IGPDataType> made;
    if (!create_datatype(name, made.put()))
        return false;
    if (!made)
        return true;
    // Handed out before the members are read; the reader then fills the same object through
    // `made`. When the reader fails, the caller therefore gets false together with a type that may
    // hold only part of its members.
    made.copy_to(type);
    for (const auto& reader : member_readers)
        if (reader.name == name)
            return reader.read == nullptr || reader.read(texts, record, made.get());
    return true;
}

}  // namespace

bool read_datatype(const rc_resources& texts, const tnode& record, IGPDataType** type) noexcept
{
    return type != nullptr && parameters_detail::answer_at_edge([&] { return read_record(texts, record, type); });
}

// Expects `made` to be the object already created for the record. An object without the multivalue
// interface, or a member that cannot be read, gives false before anything is set on it.
bool read_multivalue_datatype(const rc_resources& texts, const tnode& record, IGPDataType* made) noexcept
{
    return parameters_detail::answer_at_edge([&] {
        const auto multi = com_ptr<IGPDataType>(made).as<IGPMultiValueType>();
        com_ptr<IGPDataType> member;
        if (!multi || !read_member(texts, record.child(L"datatype"), member))
            return false;
        return SUCCEEDED(multi->putref_MemberDataType(member.get()));
    });
}

bool read_composite_datatype(const rc_resources& texts, const tnode& record, IGPDataType* made) noexcept
{
    return parameters_detail::answer_at_edge([&] {
        const auto composite = com_ptr<IGPDataType>(made).as<IGPCompositeDataType>();
        return composite && read_members(texts, record, [&](const tnode&, IGPDataType* member) {
                   return SUCCEEDED(composite->AddDataType(member));
               });
    });
}

// Adds the columns in item order, so the first item becomes the column that matches looks at.
// Columns added before a failing item remain in the table.
bool read_value_table_datatype(const rc_resources& texts, const tnode& record, IGPDataType* made) noexcept
{
    return parameters_detail::answer_at_edge([&] {
        const auto table = com_ptr<IGPDataType>(made).as<IGPValueTableType>();
        return table && read_members(texts, record, [&](const tnode& item, IGPDataType* column) {
                   unique_bstr display_name;
                   std::wstring text;
                   // A missing title leaves display_name null and the column is added without one.
                   // A stored title is resolved first, since the writer stores what the resource
                   // table returned for it, not the plain text.
                   if (item.get_text(L"displayname", text)) {
                       display_name = make_bstr(texts.resolve(text).second);
                       if (!display_name)
                           return false;
                   }
                   com_ptr<IUID> control;
                   if (item.get_text(L"control_guid", text)) {
                       unique_variant value = text_variant(text);
                       // A control that cannot be created or does not accept the stored id is
                       // dropped and the column is still added, whereas a title that cannot be
                       // allocated fails the read.
                       if (CoCreateInstance(CLSID_UID, nullptr, creation_context, IID_IUID, control.put_void()) != S_OK ||
                           !control || FAILED(control->put_Value(*value.get())))
                           control = nullptr;
                   }
                   return SUCCEEDED(table->AddDataType(column, display_name.get(), 0, control.get()));
               });
    });
}

// The span refers to the constant table above, which has static storage, so it stays valid for as
// long as the program runs.
std::span<const datatype_member_reader_entry> datatype_member_readers() noexcept { return member_readers; }

utbx::error_type write_datatype(std::wstring_view prefix, IGPDataType* type, const tnode& target, const rc_context& texts) noexcept
{
    return parameters_detail::result_at_edge([&] { return write_record(prefix, type, target, texts); });
}

// An empty `test` answers false before the walk starts; calling an empty std::function would
// throw.
bool any_datatype_matches(IGPDataType* type, const std::function<bool(IGPDataType*)>& test) noexcept
{
    return parameters_detail::answer_at_edge([&] { return test && matches(type, test); });
}

// Looks only at the start of the name and respects case: "DEFile" passes, "GPString" does not.
bool has_de_name(IGPDataType* type) noexcept
{
    return parameters_detail::answer_at_edge([&] {
        const std::wstring name = datatype_name(type);
        return name.size() >= 2 && name.starts_with(L"DE");
    });
}

// Finds "Layer" anywhere in the name, not just at its end, so "GPAnnotationLayer" passes; the
// comparison respects case.
bool has_layer_name(IGPDataType* type) noexcept
{
    return parameters_detail::answer_at_edge([&] {
        const std::wstring name = datatype_name(type);
        return name.size() >= 5 && name.find(L"Layer") != std::wstring::npos;
    });
}

}  // namespace lib_utbx
