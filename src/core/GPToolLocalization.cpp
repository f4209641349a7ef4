// Dressing a tool's parameters for the host's dialog: default controls from the controls
// list and localized texts and choice names from the tool's localizer.
#include "core/GPToolLocalization.h"

#include <vector>

#include "core/GPTool.h"
#include "core/GPTool_internal.h"
#include "core/controls_list.h"
#include "host/qorebase/Create.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/case_fold.h"

using gptool_detail::text_of;

namespace {

constexpr DWORD creation_context = 23;
// The data type name that routes a parameter to ApplyLocalizedColumns, where column titles are
// localized along with choice names. Parameters of other types go straight to
// ApplyLocalizedChoices.
constexpr wchar_t value_table_type[] = L"GPValueTable";

// The member pointer picks which text of the entry to read. A null entry and a failed getter both
// give an empty string, so a caller cannot tell them from a text that is really empty.
std::wstring localized_text(IGPLocalizedParameter* entry, HRESULT (STDMETHODCALLTYPE IGPLocalizedParameter::*getter)(BSTR*))
{
    unique_bstr text;
    if (entry == nullptr || FAILED((entry->*getter)(text.put())))
        return {};
    return text_of(text.get());
}

// Folds "no entry", "no list" and "an empty list" into null, so callers test one pointer to learn
// whether there is anything to localize. The result of get_ChoiceNames is not looked at; the
// pointer it leaves is.
com_ptr<IStringArray> choice_names(IGPLocalizedParameter* entry)
{
    com_ptr<IStringArray> names;
    if (entry != nullptr)
        entry->get_ChoiceNames(names.put());
    LONG count = 0;
    if (!names || FAILED(names->get_Count(&count)) || count <= 0)
        return nullptr;
    return names;
}

// Copies through IClone and asks the copy for `I`. The result is null when the object has no
// IClone, the clone fails or the copy lacks `I`, so callers must test it. Edits then go to the
// copy and not to the domain the parameter still holds.
template <class I>
com_ptr<I> clone_as(IUnknown* object)
{
    com_ptr<IClone> source = com_ptr<IUnknown>(object).as<IClone>();
    com_ptr<IClone> copy;
    if (!source || FAILED(source->Clone(copy.put())) || !copy)
        return nullptr;
    return copy.as<I>();
}

// A value without IClone, or a comparison that fails, counts as unequal. In
// RebuildCodedValueDomain such a code matches no reference code and is left out.
bool values_equal(IGPValue* a, IGPValue* b)
{
    com_ptr<IClone> first = com_ptr<IGPValue>(a).as<IClone>();
    com_ptr<IClone> second = com_ptr<IGPValue>(b).as<IClone>();
    VARIANT_BOOL equal = VARIANT_FALSE;
    return first && second && SUCCEEDED(first->IsEqual(second.get(), &equal)) && equal == VARIANT_TRUE;
}

// A value-table column as it is added again: type, title, domain.
struct localized_column {
    com_ptr<IGPDomain> domain;
    unique_bstr name;
    com_ptr<IGPDataType> type;
};

// Puts `columns` in place of the table's first `count` columns. The new columns are appended
// first and the old ones removed only after every add succeeded, so a refused add takes the
// appended ones away again and leaves the table as it was (false). A refused first removal
// does the same; a removal refused later stops there (false): an old column may then stand
// before the new ones, but none is lost.
bool replace_columns(IGPValueTableType* table, LONG count, const std::vector<localized_column>& columns)
{
    // `columns` must hold exactly `count` entries, since the undo loop below takes 2 * count - 1
    // as the last index. ApplyLocalizedColumns meets this by pushing one entry per column.
    LONG added = 0;
    for (const localized_column& c : columns) {
        if (FAILED(table->AddDataType(c.type.get(), c.name.get(), 0, c.domain.get())))
            break;
        ++added;
    }
    if (added != static_cast<LONG>(columns.size())) {
        // Runs from the last index down so that a removal does not shift those still to go. With
        // count 3 and two columns added before a refusal, it removes index 4, then 3, and the old
        // columns 0 to 2 remain.
        for (LONG i = count + added - 1; i >= count; --i)
            table->RemoveDataType(i);
        return false;
    }
    // Index 0 is the one to remove on each turn because the remaining columns move down by one.
    // After `count` turns the first new column stands at index 0.
    for (LONG i = 0; i < count; ++i) {
        if (FAILED(table->RemoveDataType(0))) {
            if (i == 0) {
                // With count 3 the table holds six columns here, so indexes 5, 4 and 3 go. This
                // undo fits the first turn alone: later an old column is already gone, and
                // dropping the new ones would lose it.
                for (LONG j = 2 * count - 1; j >= count; --j)
                    table->RemoveDataType(j);
            }
            return false;
        }
    }
    return true;
}

}  // namespace

HRESULT RecreatePropertySet(com_ptr<IPropertySet>& set)
{
    set = nullptr;
    const HRESULT hr = AfCreateInstance(CLSID_PropertySet, nullptr, creation_context, IID_IPropertySet, set.put_void());
    if (FAILED(hr))
        return hr;
    // A success that hands back no object becomes a failure, so a caller that sees success can use
    // `set` without a null test, as RecordLocalizedDomain does.
    return set ? S_OK : E_FAIL;
}

localized_parameter_index IndexParametersByName(IArray* entries)
{
    localized_parameter_index index;
    LONG count = 0;
    if (entries == nullptr || FAILED(entries->get_Count(&count)))
        return index;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        entries->get_Element(i, element.put());
        com_ptr<IGPLocalizedParameter> entry = element.as<IGPLocalizedParameter>();
        if (!entry)
            continue;
        // ApplyParameterControls folds its lookup key with the same ToLowerCopy; the two must
        // agree or entries are missed. An entry without a name lands under the empty key.
        index[ToLowerCopy(localized_text(entry.get(), &IGPLocalizedParameter::get_Name))] = element;
    }
    return index;
}

HRESULT FindCodedValueDomain(IGPDomain* domain, IGPCodedValueDomain** coded, IGPCompositeDomain** composite, LONG* index)
{
    RETURN_HR_IF(E_POINTER, coded == nullptr || composite == nullptr || index == nullptr);
    *coded = nullptr;
    *composite = nullptr;
    *index = -1;
    com_ptr<IGPDomain> held(domain);
    // A null composite together with S_OK tells the caller that the domain itself is the
    // coded-value one; ApplyLocalizedChoices branches on that. The detached pointers carry their
    // references over to the caller.
    if (com_ptr<IGPCodedValueDomain> own = held.as<IGPCodedValueDomain>()) {
        *coded = own.detach();
        return S_OK;
    }
    com_ptr<IGPCompositeDomain> members = held.as<IGPCompositeDomain>();
    LONG count = 0;
    if (!members || FAILED(members->get_DomainCount(&count)))
        return S_FALSE;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPDomain> member;
        members->get_Domain(i, member.put());
        // The first match ends the search: with a member of another kind at 0 and coded-value
        // members at 1 and 2, the index given is 1.
        if (com_ptr<IGPCodedValueDomain> found = member.as<IGPCodedValueDomain>()) {
            *coded = found.detach();
            *composite = members.detach();
            *index = i;
            return S_OK;
        }
    }
    return S_FALSE;
}

com_ptr<IGPCodedValueDomain> RebuildCodedValueDomain(IGPCodedValueDomain* source, IStringArray* names,
                                                     IGPCodedValueDomain* reference)
{
    com_ptr<IGPCodedValueDomain> rebuilt;
    if (source == nullptr ||
        FAILED(AfCreateInstance(CLSID_GPCodedValueDomain, nullptr, creation_context, uuidof<IGPCodedValueDomain>(),
                                rebuilt.put_void())) ||
        !rebuilt)
        return nullptr;
    // Two indexes are needed because the name's place and the code's place differ once a reference
    // decides the order. The fallback is the name the current code already has, so a short name
    // list still leaves the code labelled.
    auto name_at = [&](LONG i, IGPCodedValueDomain* fallback, LONG fallback_index) {
        unique_bstr name;
        if (names == nullptr || FAILED(names->get_Element(i, name.put())))
            fallback->get_Name(fallback_index, name.put());
        return name;
    };
    LONG count = 0;
    source->get_CodeCount(&count);
    if (reference == nullptr) {
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> value;
            source->get_Value(i, value.put());
            rebuilt->AddCode(value.get(), name_at(i, source, i).get());
        }
        return rebuilt;
    }
    // The localized names follow the reference's codes: each current code takes the name
    // of the first unused reference code of equal value, and goes when there is none.
    LONG reference_count = 0;
    reference->get_CodeCount(&reference_count);
    // Keeps one reference code from naming two current codes. With reference values A, B, A and
    // names x, y, z, the current codes A, A, C give A named x and A named z, while C is dropped. A
    // negative count is taken as 0, since the cast to an unsigned size would make it huge.
    std::vector<bool> used(static_cast<std::size_t>(reference_count > 0 ? reference_count : 0), false);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPValue> value;
        source->get_Value(i, value.put());
        for (LONG j = 0; j < reference_count; ++j) {
            if (used[static_cast<std::size_t>(j)])
                continue;
            com_ptr<IGPValue> candidate;
            reference->get_Value(j, candidate.put());
            if (!values_equal(value.get(), candidate.get()))
                continue;
            used[static_cast<std::size_t>(j)] = true;
            rebuilt->AddCode(value.get(), name_at(j, source, i).get());
            break;
        }
    }
    return rebuilt;
}

// ---- the tool's operations -----------------------------------------------------------------

HRESULT GPTool::ApplyParameterControls(IArray* parameters)
{
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        // These exits, and the one for an empty index below, come before the loop, so a tool
        // without localizer entries gets no default controls from the controls list either.
        if (!m_localizer || parameters == nullptr || FAILED(parameters->get_Count(&count)) || count <= 0)
            return S_OK;
        com_ptr<IArray> entries;
        if (com_ptr<IGPToolLocalizerParameters> list = m_localizer.as<IGPToolLocalizerParameters>())
            list->get_ParameterList(entries.put());
        const localized_parameter_index index = IndexParametersByName(entries.get());
        if (index.empty())
            return S_OK;

        // The controls list is keyed by toolbox alias, tool and parameter in lower case: alias
        // "Lum", tool "Clip" and parameter "In_Data" give "lum.clip/in_data". If alias or tool
        // name is empty the prefix stays empty, which skips the controls lookup but not the
        // localized texts.
        std::wstring prefix;
        com_ptr<IWerkbin> toolbox;
        AsTool()->get_Toolbox(toolbox.put());
        if (toolbox) {
            unique_bstr alias;
            unique_bstr name;
            toolbox->get_Alias(alias.put());
            static_cast<IDataset*>(this)->get_Name(name.put());
            if (!text_of(alias.get()).empty() && !text_of(name.get()).empty())
                prefix = ToLowerCopy(text_of(alias.get()) + L"." + text_of(name.get()) + L"/");
        }

        // Drops the domains recorded by an earlier pass. ApplyLocalizedParameter prefers a
        // recorded domain to building one, so without this reset it could put back choices made
        // from an older parameter state.
        m_localized_resources = nullptr;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            parameters->get_Element(i, element.put());
            com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
            com_ptr<IGPParameterEdit> edit = element.as<IGPParameterEdit>();
            if (!parameter || !edit)
                continue;
            unique_bstr name;
            parameter->get_Name(name.put());
            const std::wstring key = ToLowerCopy(text_of(name.get()));
            if (!prefix.empty())
                LookupControlsList(prefix + key, edit.get());
            const auto hit = index.find(key);
            if (hit == index.end())
                continue;
            // The default parameter is paired by position, not by name, so both lists must run in
            // the same order. Its domain becomes the reference that ties localized names to codes;
            // without it names are matched by index.
            com_ptr<IGPParameter> default_parameter;
            if (m_default_parameters) {
                com_ptr<IUnknown> held;
                if (SUCCEEDED(m_default_parameters->get_Element(i, held.put())))
                    default_parameter = held.as<IGPParameter>();
            }
            ApplyLocalizedParameter(edit.get(), hit->second.get(), default_parameter.get());
        }
        return S_OK;
    });
}

void GPTool::ApplyLocalizedParameter(IGPParameterEdit* edit, IUnknown* entry, IGPParameter* default_parameter)
{
    // The guard's result is dropped on purpose of the void signature: trouble with one parameter
    // does not stop the loop in ApplyParameterControls from going on to the next.
    com_guard([&]() -> HRESULT {
        com_ptr<IGPLocalizedParameter> localized = com_ptr<IUnknown>(entry).as<IGPLocalizedParameter>();
        com_ptr<IGPParameter> parameter = com_ptr<IGPParameterEdit>(edit).as<IGPParameter>();
        if (!localized || !parameter)
            return S_OK;
        unique_bstr text;
        if (SUCCEEDED(localized->get_DisplayName(text.put())))
            edit->put_DisplayName(text.get());
        if (SUCCEEDED(localized->get_Category(text.put())))
            edit->put_Category(text.get());

        com_ptr<IGPDataType> data_type;
        com_ptr<IGPDomain> domain;
        parameter->get_DataType(data_type.put());
        parameter->get_Domain(domain.put());
        unique_bstr type_name;
        if (data_type)
            data_type->get_Name(type_name.put());
        unique_bstr name;
        parameter->get_Name(name.put());

        // A domain already recorded under this parameter name is used as it is, and neither
        // columns nor choices are worked out again.
        if (m_localized_resources) {
            com_ptr<IGPDomain> recorded;
            GetLocalizedResource(name.get(), recorded.put());
            if (recorded) {
                edit->putref_Domain(recorded.get());
                return S_OK;
            }
        }
        com_ptr<IGPDomain> reference;
        if (default_parameter != nullptr)
            default_parameter->get_Domain(reference.put());

        // When the columns cannot be localized the call answers false and the parameter falls
        // through to the plain choice names, as for other types.
        if (text_of(type_name.get()) == value_table_type &&
            ApplyLocalizedColumns(edit, localized.get(), data_type.get(), domain.get(), reference.get(), name.get()))
            return S_OK;
        ApplyLocalizedChoices(edit, localized.get(), domain.get(), reference.get(), name.get());
        return S_OK;
    });
}

bool GPTool::ApplyLocalizedColumns(IGPParameterEdit* edit, IGPLocalizedParameter* entry, IGPDataType* data_type,
                                   IGPDomain* domain, IGPDomain* reference, BSTR parameter_name)
{
    com_ptr<IArray> columns;
    if (com_ptr<IGPLocalizedValueTable> table = com_ptr<IGPLocalizedParameter>(entry).as<IGPLocalizedValueTable>())
        table->get_Columns(columns.put());
    com_ptr<IGPValueTableType> value_table = com_ptr<IGPDataType>(data_type).as<IGPValueTableType>();
    LONG localized_count = 0;
    LONG column_count = 0;
    // Localized and actual columns are paired by index, so differing counts leave no way to tell
    // which title belongs where, and the table is left alone.
    if (!columns || !value_table || FAILED(columns->get_Count(&localized_count)) ||
        FAILED(value_table->get_Count(&column_count)) || localized_count <= 0 || localized_count != column_count)
        return false;

    // The choices are edited in a clone because several exits below give up halfway; the parameter
    // then still has its own domain, unchanged.
    com_ptr<IGPCompositeDomain> composite;
    if (com_ptr<IGPDomain>(domain).as<IGPCompositeDomain>())
        composite = clone_as<IGPCompositeDomain>(domain);
    com_ptr<IGPCompositeDomain> reference_composite = com_ptr<IGPDomain>(reference).as<IGPCompositeDomain>();

    std::vector<localized_column> kept;
    kept.reserve(static_cast<std::size_t>(column_count));
    for (LONG i = 0; i < column_count; ++i) {
        localized_column c;
        // A column that cannot be read whole cannot be put back: the table stays as it is.
        if (FAILED(value_table->get_DataType(i, c.type.put())) || !c.type)
            return false;
        com_ptr<IUnknown> element;
        columns->get_Element(i, element.put());
        com_ptr<IGPLocalizedParameter> localized = element.as<IGPLocalizedParameter>();
        if (localized)
            localized->get_DisplayName(c.name.put());
        // An empty localized title falls back to the title the table has now, so a partly
        // translated table keeps readable headings.
        if (SysStringLen(c.name.get()) == 0 && FAILED(value_table->get_DisplayName(i, c.name.put())))
            return false;
        if (FAILED(value_table->get_Domain(i, c.domain.put())))
            return false;
        // Member i of the composite domain belongs to column i, and likewise in the reference. A
        // member that is not a coded-value domain, or a column without choice names, stays as
        // cloned.
        if (composite) {
            com_ptr<IGPDomain> member;
            composite->get_Domain(i, member.put());
            com_ptr<IGPDomain> reference_member;
            if (reference_composite)
                reference_composite->get_Domain(i, reference_member.put());
            com_ptr<IGPCodedValueDomain> coded = member.as<IGPCodedValueDomain>();
            com_ptr<IStringArray> names = choice_names(localized.get());
            if (coded && names) {
                com_ptr<IGPCodedValueDomain> rebuilt = RebuildCodedValueDomain(
                    coded.get(), names.get(), reference_member.as<IGPCodedValueDomain>().get());
                if (rebuilt)
                    composite->ReplaceDomain(i, rebuilt.as<IGPDomain>().get());
            }
        }
        kept.push_back(std::move(c));
    }
    // The table type is changed in place, so this waits until every column has been read. The
    // domain follows after success, which keeps titles and choices from being localized one
    // without the other.
    if (!replace_columns(value_table.get(), column_count, kept))
        return false;

    if (composite) {
        com_ptr<IGPDomain> localized_domain = composite.as<IGPDomain>();
        edit->putref_Domain(localized_domain.get());
        RecordLocalizedDomain(parameter_name, localized_domain.get());
    }
    return true;
}

void GPTool::ApplyLocalizedChoices(IGPParameterEdit* edit, IGPLocalizedParameter* entry, IGPDomain* domain,
                                   IGPDomain* reference, BSTR parameter_name)
{
    com_ptr<IStringArray> names = choice_names(entry);
    if (!names)
        return;
    com_ptr<IGPCodedValueDomain> coded;
    com_ptr<IGPCompositeDomain> composite;
    LONG at = -1;
    LONG codes = 0;
    // Compared with S_OK because the "none found" answer is S_FALSE, which SUCCEEDED would accept
    // with `coded` still null.
    if (FindCodedValueDomain(domain, coded.put(), composite.put(), &at) != S_OK || FAILED(coded->get_CodeCount(&codes)) ||
        codes <= 0)
        return;
    com_ptr<IGPCodedValueDomain> rebuilt =
        RebuildCodedValueDomain(coded.get(), names.get(), com_ptr<IGPDomain>(reference).as<IGPCodedValueDomain>().get());
    if (!rebuilt)
        return;
    // For a composite, one member is swapped in a copy and the others are carried over; the
    // composite the parameter held is not edited.
    if (composite) {
        com_ptr<IGPCompositeDomain> copy = clone_as<IGPCompositeDomain>(composite.get());
        if (!copy)
            return;
        copy->ReplaceDomain(at, rebuilt.as<IGPDomain>().get());
        edit->putref_Domain(copy.as<IGPDomain>().get());
    } else {
        edit->putref_Domain(rebuilt.as<IGPDomain>().get());
    }
    // A separate copy is recorded, so later edits of the parameter's domain do not reach the
    // record. If the copy fails, the parameter keeps its new choices and nothing is recorded.
    if (com_ptr<IGPDomain> recorded = clone_as<IGPDomain>(rebuilt.get()))
        RecordLocalizedDomain(parameter_name, recorded.get());
}

void GPTool::RecordLocalizedDomain(BSTR parameter_name, IGPDomain* domain)
{
    if (!m_localized_resources && FAILED(RecreatePropertySet(m_localized_resources)))
        return;
    unique_variant value;
    value.get()->vt = VT_UNKNOWN;
    value.get()->punkVal = domain;
    // `value` releases its punkVal when it goes out of scope, so it needs a reference of its own;
    // without this the caller's would be given away. `domain` must not be null.
    domain->AddRef();
    m_localized_resources->SetProperty(parameter_name, *value.get());
}
