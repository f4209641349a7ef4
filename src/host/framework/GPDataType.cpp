// The framework's data types: one generic class for every simple type name (each name
// with its own class identifier), and the compound kinds: multivalue (slot "MemberType"),
// composite ("Members") and value table ("Columns", "ColumnNames", "ColumnWidths",
// "ColumnExtras", one entry per column each). Two more kinds: the stand-in for an unknown
// name, which takes the name it is given, and the FME dataset class, which is also the
// factory of its two names. One factory makes every simple type by name.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_object.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

// Serves many data types with one class, whose kind and bag contents decide which interfaces it
// answers and what values it makes. The static catalogue feeds three users: class registration at
// load, the by-name factory of simple types, and data_type_catalogue for other code. Both
// factories build fresh type objects on each request and hand out lists of them through the
// enumerator. The compound kinds keep their member types in bag slots, and a value table's four
// column lists must stay aligned by index. The flags below are the capability sets that catalogue
// entries share.
constexpr std::int64_t element = value_data_element | value_json | value_xml;
constexpr std::int64_t dataset = value_dataset | value_json | value_xml;
constexpr std::int64_t layer = value_layer | value_data_element | value_json | value_xml;

// Each entry becomes a registered class. It is also offered by name through SimpleDataTypeFactory
// unless is_extension_type lists its class, so a new extension type has to be added there too. The
// registered makers refer to the entries in place, which works because the array is static. The
// flags are passed on to each value the type creates: DETable, for example, gives its values the
// dataset, JSON, XML and output table flags.
const data_type_entry catalogue[] = {
    {L"GPString", &CLSID_GPString, 0},
    {L"GPEncryptedString", &CLSID_GPEncryptedString, 0},
    {L"GPLong", &CLSID_GPLong, 0},
    {L"GPDouble", &CLSID_GPDouble, 0},
    {L"GPBoolean", &CLSID_GPBoolean, 0},
    {L"GPDate", &CLSID_GPDate, 0},
    {L"GPVariant", &CLSID_GPVariant, 0},
    {L"GPLinearUnit", &CLSID_GPLinearUnit, value_linear_unit | value_json | value_xml},
    {L"GPArealUnit", &CLSID_GPArealUnit, value_areal_unit | value_json | value_xml},
    {L"GPTimeUnit", &CLSID_GPTimeUnit, value_time_unit | value_json | value_xml},
    {L"GPSQLExpression", &CLSID_GPSQLExpression, value_alternative_text},
    // Its text does not carry the whole value, so it travels in its JSON or XML form.
    {L"GPSpatialReference", &CLSID_GPSpatialReference, value_xml_form | value_json | value_xml},
    {L"GPFeatureLayer", &CLSID_GPFeatureLayer, layer},
    {L"GPTableView", &CLSID_GPTableView, layer},
    {L"GPRasterLayer", &CLSID_GPRasterLayer, layer},
    {L"DEFeatureClass", &CLSID_DEFeatureClass, dataset | value_output_table},
    {L"DETable", &CLSID_DETable, dataset | value_output_table},
    {L"DERasterDataset", &CLSID_DERasterDataset, dataset},
    {L"DEFolder", &CLSID_DEFolder, element},
    {L"DEFile", &CLSID_DEFile, element},
    {L"DEWorkspace", &CLSID_DEWorkspace, element},
    {L"GPRasterData", &CLSID_GPRasterData, value_raster_data | element},
    {L"GPRasterDataOutput", &CLSID_GPRasterDataOutput, value_raster_data | element},
    {L"GPRasterDataLayer", &CLSID_GPRasterDataLayer, layer},
    {L"GPDataFile", &CLSID_GPDataFile, value_data_file | element},
    {L"GPRecordData", &CLSID_GPRecordData, value_record_data | value_json | value_xml},
    {L"GPXMLFormData", &CLSID_GPXMLFormData, value_xml_form | value_json | value_xml},
    {L"GPKVGeoData", &CLSID_GPKVGeoData, 0},
    {L"GPAnnotationLayer", &CLSID_GPAnnotationLayer, layer},
    {L"DETerrain", &CLSID_DETerrain, dataset},
    {L"GPKVMapAlgebraExp", &CLSID_GPKVMapAlgebraExp, 0},
    {L"GPZQVInterpolate", &CLSID_GPZQVInterpolate, 0},
};

// The names the FME dataset class makes, the first when it is created directly.
constexpr const wchar_t* fme_names[] = {L"FMESourceDatasetType", L"FMEDestDatasetType"};

// The kind is fixed when the object is made. It selects the interfaces find_interface answers, the
// slot that holds the member types and the flags CreateValue adds.
enum class type_kind { simple, multivalue, composite, value_table, unknown, fme };

// A factory's class identifier as the framework's UID object.
HRESULT class_uid(const CLSID& clsid, IUID** uid_out)
{
    // The out-parameter is checked and set to null before anything can fail, so a caller never
    // sees a stale pointer.
    RETURN_HR_IF(E_POINTER, uid_out == nullptr);
    *uid_out = nullptr;
    return com_guard([&]() -> HRESULT {
        com_ptr<IUID> uid;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_UID, nullptr, CLSCTX_INPROC_SERVER, IID_IUID, uid.put_void()));
        unique_bstr text(SysAllocString(guid_text(clsid).c_str()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
        // The variant only borrows the string: unique_bstr still owns and frees it. Calling
        // VariantClear on the variant here would free it twice.
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = text.get();
        RETURN_IF_FAILED(uid->put_Value(value));
        *uid_out = uid.detach();
        return S_OK;
    });
}

// A list of data types walked once (Reset goes back to the first); not creatable by itself.
class DataTypeEnumerator final : public object_base, public IEnumGPDataType {
public:
    // GUID_NULL because the list has no registered class; the two GetDataTypes methods are what
    // create it, and they fill `Items` through its bag.
    DataTypeEnumerator() : object_base(GUID_NULL) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(Next)(IGPDataType** type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = nullptr;
        const auto* list = m_bag.get_objects(L"Items");
        // Nothing sets `Position` before the first Next, so a new list relies on a missing integer
        // reading as 0.
        const auto position = m_bag.get_int(L"Position");
        // The end is S_FALSE with a null type, and the position stays where it is. With two items,
        // calls at positions 0 and 1 answer them, and each call at position 2 answers S_FALSE
        // until Reset.
        if (list == nullptr || position < 0 || static_cast<std::size_t>(position) >= list->size())
            return S_FALSE;
        // The position moves on before the item is queried, so an item that fails to answer
        // IGPDataType is passed over by the next call instead of being met again.
        m_bag.set_int(L"Position", position + 1);
        IUnknown* item = (*list)[static_cast<std::size_t>(position)].get();
        // A null entry gives S_OK with a null type, so callers should tell the end by S_FALSE and
        // not by the pointer.
        return item ? item->QueryInterface(type) : S_OK;
    }
    STDMETHOD(Reset)() override
    {
        m_bag.set_int(L"Position", 0);
        return S_OK;
    }

protected:
    bool offers_xml() const noexcept override { return false; }
    bool offers_json() const noexcept override { return false; }

    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IEnumGPDataType>())
            return static_cast<IEnumGPDataType*>(this);
        return object_base::find_interface(iid);
    }
};

class GPDataType final : public object_base,
                         public IGPDataType,
                         public IGPMultiValueType,
                         public IGPAlteredDataType,
                         public IGPCompositeDataType,
                         public IGPValueTableType,
                         public IGPUnknownDataType,
                         public IGPDataTypeFactory,
                         public IGPRasterDataType,
                         public IGPDataFileType,
                         public IGPRecordDataType,
                         public IGPXMLFormType {
public:
    // Name and capabilities go into the bag, while the kind stays a plain member. The kind
    // therefore has to come from whoever creates the object, which is why each registration pairs
    // a class identifier with its kind.
    GPDataType(const CLSID& clsid, const wchar_t* name, std::int64_t capabilities, type_kind kind)
        : object_base(clsid), m_kind(kind)
    {
        m_bag.set_text(L"Name", name);
        m_bag.set_int(L"ValueCapabilities", capabilities);
    }
    FRAMEWORK_OBJECT_UNKNOWN()

    // IGPDataType
    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override
    {
        // Without a display name of its own the type shows its name, so a type fresh from a
        // factory answers the same text for both.
        return get_text(m_bag.has(L"DisplayName") ? L"DisplayName" : L"Name", name);
    }
    STDMETHOD(get_ControlCLSID)(IUID** control) override { return get_object(L"ControlCLSID", control); }
    STDMETHOD(get_FullName)(IName** name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        return E_NOTIMPL;
    }
    // Both validations accept any input: they answer S_OK with no message and do not look at the
    // value or the text.
    STDMETHOD(ValidateValue)(IGPValue*, IGPMessage** message) override { return no_message(message); }
    STDMETHOD(ValidateText)(BSTR, IGPMessage** message) override { return no_message(message); }
    // All kinds name the same value class; what sets their values apart is the capability flags
    // given in CreateValue.
    STDMETHOD(get_ValueClassID)(CLSID* clsid) override
    {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        *clsid = CLSID_GPValue;
        return S_OK;
    }
    STDMETHOD(CreateValue)(BSTR text, IGPValue** value) override
    {
        // A local copy, so that the flags added for the kind reach the new value without changing
        // the type's own slot.
        std::int64_t capabilities = m_bag.get_int(L"ValueCapabilities");
        if (m_kind == type_kind::multivalue)
            capabilities |= value_multivalue | value_json | value_xml;
        // The unqualified value_table is the capability flag, while type_kind::value_table is the
        // kind. They are distinct names because the enum is scoped.
        if (m_kind == type_kind::value_table)
            capabilities |= value_table | value_json | value_xml;
        RETURN_IF_FAILED(create_value(this, capabilities, text, value));
        if (m_kind == type_kind::value_table) {
            const auto* columns = m_bag.get_objects(L"Columns");
            com_ptr<IFrameworkObject> state;
            RETURN_IF_FAILED((*value)->QueryInterface(state.put()));
            // In the value's bag `Columns` is an integer, while in the type's bag the same name is
            // the list of column types. The value needs at least one column: a type with three
            // columns gives 3, and one with none gives 1.
            state->Bag()->set_int(L"Columns", columns && !columns->empty() ? static_cast<std::int64_t>(columns->size()) : 1);
        }
        return S_OK;
    }

    // IGPMultiValueType
    STDMETHOD(putref_MemberDataType)(IGPDataType* type) override { return put_object(L"MemberType", type); }
    STDMETHOD(get_MemberDataType)(IGPDataType** type) override { return get_object(L"MemberType", type); }

    // IGPCompositeDataType and IGPValueTableType
    STDMETHOD(get_Count)(LONG* count) override { return get_count(list_slot(), count); }
    STDMETHOD(get_DataType)(LONG index, IGPDataType** type) override { return get_object_item(list_slot(), index, type); }
    // The overload with the type alone belongs to composites and fills `Members`. Value tables use
    // the one with four parameters, which fills the column lists.
    STDMETHOD(AddDataType)(IGPDataType* type) override { return add_object(L"Members", type); }
    STDMETHOD(get_DisplayName)(LONG index, BSTR* name) override { return get_text_item(L"ColumnNames", index, name); }
    // The control and the domain of a column come from the same stored extra object: each getter
    // asks it for its own interface.
    STDMETHOD(get_ControlCLSID)(LONG index, IUID** control) override { return column_extra(index, control); }
    STDMETHOD(AddDataType)(IGPDataType* type, BSTR name, LONG width, IUnknown* extra) override
    {
        return com_guard([&] {
            // Each call appends one entry to all four lists, even for a null name or a null extra,
            // because a column is found in them by its index alone. Leaving one out would shift
            // the data of later columns.
            m_bag.objects(L"Columns").emplace_back(type);
            m_bag.texts(L"ColumnNames").emplace_back(name ? name : L"", SysStringLen(name));
            m_bag.ints(L"ColumnWidths").push_back(width);
            m_bag.objects(L"ColumnExtras").emplace_back(extra);
            return S_OK;
        });
    }
    STDMETHOD(get_Domain)(LONG index, IGPDomain** domain) override { return column_extra(index, domain); }
    STDMETHOD(RemoveDataType)(LONG index) override
    {
        auto& columns = m_bag.objects(L"Columns");
        // The column types decide which indexes are valid; the other three lists are then checked
        // one by one, so a shorter list is left as it is. Removing index 1 of three columns makes
        // the old column 2 answer as 1 in all four.
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= columns.size());
        columns.erase(columns.begin() + index);
        auto& names = m_bag.texts(L"ColumnNames");
        auto& widths = m_bag.ints(L"ColumnWidths");
        auto& extras = m_bag.objects(L"ColumnExtras");
        if (static_cast<std::size_t>(index) < names.size())
            names.erase(names.begin() + index);
        if (static_cast<std::size_t>(index) < widths.size())
            widths.erase(widths.begin() + index);
        if (static_cast<std::size_t>(index) < extras.size())
            extras.erase(extras.begin() + index);
        return S_OK;
    }

    // IGPUnknownDataType
    STDMETHOD(put_Name)(BSTR name) override
    {
        // SysStringLen gives 0 for a null string too, so null and empty names are both refused and
        // the former name stays.
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0);
        return put_text(L"Name", name);
    }

    // IGPDataTypeFactory, of the FME dataset class
    STDMETHOD(get_CLSID)(IUID** clsid) override { return class_uid(ClassID(), clsid); }
    STDMETHOD(GetDataType)(BSTR name, IGPDataType** type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = nullptr;
        // The match is exact, with case, and uses the counted length. Any name other than the two
        // FME ones ends in E_FAIL with a null type.
        const std::wstring_view wanted(name ? name : L"", SysStringLen(name));
        for (const wchar_t* known : fme_names)
            if (wanted == known)
                return create_object<GPDataType>(IID_IGPDataType, reinterpret_cast<void**>(type), ClassID(), known,
                                                 std::int64_t{0}, type_kind::fme);
        return E_FAIL;
    }
    STDMETHOD(GetDataTypes)(IEnumGPDataType** types) override
    {
        RETURN_HR_IF(E_POINTER, types == nullptr);
        *types = nullptr;
        com_ptr<IFrameworkObject> list;
        // The list is created through IFrameworkObject because filling it needs access to its bag;
        // the caller later receives only the enumerator interface.
        RETURN_IF_FAILED(create_object<DataTypeEnumerator>(uuidof<IFrameworkObject>(), list.put_void()));
        for (const wchar_t* known : fme_names) {
            com_ptr<IGPDataType> made;
            unique_bstr text(SysAllocString(known));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
            // Goes through GetDataType so that listed types are made just like those asked for by
            // name: same class identifier, kind fme, and so factories themselves.
            RETURN_IF_FAILED(GetDataType(text.get(), made.put()));
            RETURN_IF_FAILED(com_guard([&] {
                list->Bag()->objects(L"Items").emplace_back(made.get());
                return S_OK;
            }));
        }
        // The query takes a reference for the caller before the local one is dropped, which is
        // what keeps the list alive.
        return list->QueryInterface(types);
    }

    STDMETHOD(BagLoaded)() override
    {
        // Columns are kept as four parallel lists; they must stay of one length.
        if (m_kind != type_kind::value_table)
            return S_OK;
        const auto* columns = m_bag.get_objects(L"Columns");
        // A missing list counts as length 0, so a table without columns passes. Two columns with
        // two names, two widths and one extra are refused with E_FAIL, since the methods above use
        // one index for all four lists.
        const std::size_t n = columns ? columns->size() : 0;
        const auto* names = m_bag.get_texts(L"ColumnNames");
        const auto* widths = m_bag.get_ints(L"ColumnWidths");
        const auto* extras = m_bag.get_objects(L"ColumnExtras");
        const bool consistent = (names ? names->size() : 0) == n && (widths ? widths->size() : 0) == n &&
                                (extras ? extras->size() : 0) == n;
        return consistent ? S_OK : E_FAIL;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        // IGPDataType is answered for every kind. The interfaces after it depend on the kind or
        // the flags, although the class derives from all of them, so callers can learn the kind of
        // a type by querying it.
        if (iid == IID_IGPDataType)
            return static_cast<IGPDataType*>(this);
        if (iid == uuidof<IGPMultiValueType>() && m_kind == type_kind::multivalue)
            return static_cast<IGPMultiValueType*>(this);
        if (iid == uuidof<IGPAlteredDataType>() && m_kind == type_kind::multivalue)
            return static_cast<IGPAlteredDataType*>(this);
        if (iid == uuidof<IGPCompositeDataType>() && m_kind == type_kind::composite)
            return static_cast<IGPCompositeDataType*>(this);
        if (iid == uuidof<IGPValueTableType>() && m_kind == type_kind::value_table)
            return static_cast<IGPValueTableType*>(this);
        if (iid == uuidof<IGPUnknownDataType>() && m_kind == type_kind::unknown)
            return static_cast<IGPUnknownDataType*>(this);
        if (iid == uuidof<IGPDataTypeFactory>() && m_kind == type_kind::fme)
            return static_cast<IGPDataTypeFactory*>(this);
        // A simple type answers the kind of its values.
        if (iid == uuidof<IGPRasterDataType>() && makes(value_raster_data))
            return static_cast<IGPRasterDataType*>(this);
        if (iid == uuidof<IGPDataFileType>() && makes(value_data_file))
            return static_cast<IGPDataFileType*>(this);
        if (iid == uuidof<IGPRecordDataType>() && makes(value_record_data))
            return static_cast<IGPRecordDataType*>(this);
        if (iid == uuidof<IGPXMLFormType>() && makes(value_xml_form))
            return static_cast<IGPXMLFormType*>(this);
        return object_base::find_interface(iid);
    }

private:
    bool makes(value_capability capability) const noexcept
    {
        // Only simple types qualify, whatever their flags. GPRasterDataOutput carries
        // value_raster_data and so answers IGPRasterDataType, and GPSpatialReference answers
        // IGPXMLFormType because of value_xml_form; DEFolder carries none of the four flags
        // tested.
        return m_kind == type_kind::simple && (m_bag.get_int(L"ValueCapabilities") & capability) != 0;
    }

    // Kinds other than these two also get `Members`, but find_interface does not give them the
    // interfaces that use the list.
    const wchar_t* list_slot() const { return m_kind == type_kind::value_table ? L"Columns" : L"Members"; }

    static HRESULT no_message(IGPMessage** message)
    {
        // The message pointer is optional here: a null one is accepted, unlike the out-parameters
        // of the getters.
        if (message != nullptr)
            *message = nullptr;
        return S_OK;
    }

    // The column's extra object, when it answers I.
    template <class I>
    HRESULT column_extra(LONG index, I** out) const
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        const auto* extras = m_bag.get_objects(L"ColumnExtras");
        // Only an index outside the list is an error. A column that has no extra, or whose extra
        // is of another sort, gives S_OK with null.
        RETURN_HR_IF(E_INVALIDARG, extras == nullptr || index < 0 || static_cast<std::size_t>(index) >= extras->size());
        IUnknown* extra = (*extras)[static_cast<std::size_t>(index)].get();
        // The result is ignored on purpose: a failed QueryInterface leaves null in *out, which is
        // the answer for an extra that does not offer the interface.
        if (extra != nullptr)
            extra->QueryInterface(out);
        return S_OK;
    }

    // Not part of the bag, so loading a bag cannot change it.
    type_kind m_kind;
};

// The types of the framework's extensions, which the toolbox code's data type registry names
// itself with their own classes.
bool is_extension_type(const data_type_entry& entry)
{
    // The identifiers are compared by value, so it does not matter through which pointer an entry
    // names its class.
    for (const CLSID* extension : {&CLSID_GPKVGeoData, &CLSID_GPAnnotationLayer, &CLSID_DETerrain, &CLSID_GPKVMapAlgebraExp,
                                   &CLSID_GPZQVInterpolate})
        if (*entry.clsid == *extension)
            return true;
    return false;
}

// The factory of the framework's own simple data types of the catalogue (the extensions'
// types are not its own), by name: the first of the multi-type factories the data type
// registry of the toolbox code asks, so that a process reading stored data type names knows
// them.
class SimpleDataTypeFactory final : public object_base, public IGPDataTypeFactory {
public:
    SimpleDataTypeFactory() : object_base(CLSID_GPSimpleDataTypeFactory) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_CLSID)(IUID** clsid) override { return class_uid(ClassID(), clsid); }
    STDMETHOD(GetDataType)(BSTR name, IGPDataType** type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = nullptr;
        const std::wstring_view wanted(name ? name : L"", SysStringLen(name));
        // The new type gets the class identifier of its entry, not that of this factory. Extension
        // names are treated as unknown, and so are the compound names such as `GPMultiValue`,
        // which are not in the catalogue: all end in E_FAIL.
        for (const auto& entry : catalogue)
            if (!is_extension_type(entry) && wanted == entry.name)
                return create_object<GPDataType>(IID_IGPDataType, reinterpret_cast<void**>(type), *entry.clsid, entry.name,
                                                 entry.capabilities, type_kind::simple);
        return E_FAIL;
    }
    STDMETHOD(GetDataTypes)(IEnumGPDataType** types) override
    {
        RETURN_HR_IF(E_POINTER, types == nullptr);
        *types = nullptr;
        com_ptr<IFrameworkObject> list;
        RETURN_IF_FAILED(create_object<DataTypeEnumerator>(uuidof<IFrameworkObject>(), list.put_void()));
        // The types are listed in catalogue order, with the same filter as GetDataType, so each
        // listed name can also be asked for by name. All of them are created up front; if one
        // fails, the caller gets its error and no list.
        for (const auto& entry : catalogue) {
            if (is_extension_type(entry))
                continue;
            com_ptr<IGPDataType> made;
            RETURN_IF_FAILED(create_object<GPDataType>(IID_IGPDataType, made.put_void(), *entry.clsid, entry.name,
                                                       entry.capabilities, type_kind::simple));
            // Growing the list can throw, so it runs inside com_guard rather than letting an
            // exception cross the COM call.
            RETURN_IF_FAILED(com_guard([&] {
                list->Bag()->objects(L"Items").emplace_back(made.get());
                return S_OK;
            }));
        }
        return list->QueryInterface(types);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPDataTypeFactory>())
            return static_cast<IGPDataTypeFactory*>(this);
        return object_base::find_interface(iid);
    }
};

struct registrations {
    registrations()
    {
        for (const auto& entry : catalogue) {
            // The registrar is a temporary whose constructor does the work. The maker captures the
            // entry by reference, which stays valid after the loop because it refers to the static
            // array and not to a loop copy.
            static_cast<void>(class_registrar(*entry.clsid, [&entry](REFIID iid, void** object) {
                return create_object<GPDataType>(iid, object, *entry.clsid, entry.name, entry.capabilities, type_kind::simple);
            }));
        }
        // The compound kinds are registered without capabilities; CreateValue adds those of
        // multivalues and value tables.
        add(CLSID_GPMultiValueType, L"GPMultiValue", type_kind::multivalue);
        add(CLSID_GPCompositeDataType, L"GPComposite", type_kind::composite);
        add(CLSID_GPValueTableType, L"GPValueTable", type_kind::value_table);
        // A simple type outside the catalogue: it can be created by class identifier, but neither
        // SimpleDataTypeFactory nor data_type_catalogue knows its name. The same goes for
        // GPFeatureServiceData below.
        add(CLSID_GPDefaultDataType, L"GPType", type_kind::simple);
        add(CLSID_GPUnknownDataType, L"GPUnknownDataType", type_kind::unknown);
        // Direct creation gives the first FME name; the second is reached through GetDataType on
        // such an object.
        add(CLSID_FMEDatasetType, fme_names[0], type_kind::fme);
        add(CLSID_GPFeatureServiceData, L"GPFeatureServiceData", type_kind::simple);
        static_cast<void>(class_registrar(CLSID_GPSimpleDataTypeFactory, [](REFIID iid, void** object) {
            return create_object<SimpleDataTypeFactory>(iid, object);
        }));
    }

    static void add(const CLSID& clsid, const wchar_t* name, type_kind kind)
    {
        // The identifier is copied but the name is captured as a bare pointer, so callers must
        // pass text that lives as long as the program, such as a literal.
        static_cast<void>(class_registrar(clsid, [clsid, name, kind](REFIID iid, void** object) {
            return create_object<GPDataType>(iid, object, clsid, name, 0, kind);
        }));
    }
};

// Constructing this object performs all registrations during static initialisation. It stands
// after the catalogue and the classes that its constructor uses.
const registrations registered;

}  // namespace

const data_type_entry* data_type_catalogue(std::size_t& count)
{
    // The caller gets a pointer into the static array and must not free it. The extension types
    // are included here, unlike in SimpleDataTypeFactory.
    count = std::size(catalogue);
    return catalogue;
}

}  // namespace framework
