// The one value class of the framework. Its state: the data type (slot "DataType"), its
// capabilities, the text ("Text"; absent means empty) and the slots of the optional
// interfaces its capabilities let it answer.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

class GPValue final : public object_base,
                      public IGPValue,
                      public IGPXMLFormValue,
                      public IGPAlternativeText,
                      public IGPLayerValue,
                      public IGPOutputTableValue,
                      public IDEDataset,
                      public IDataElement,
                      public IGPFieldMapping,
                      public IGPMultiValue,
                      public IGPValueTable,
                      public IGPLinearUnit,
                      public IGPArealUnit,
                      public IGPTimeUnit,
                      public IGPDatasetValue,
                      public IGPValueExtension,
                      public IGPCompositeDataValue,
                      public IGPRecordSet,
                      public IGPRasterDataValue,
                      public IGPDataFileValue,
                      public IGPRecordDataValue,
                      public IGPMultiValueEdit {
public:
    GPValue() : object_base(CLSID_GPValue) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    // IGPValue
    STDMETHOD(get_DataType)(IGPDataType** type) override { return get_object(L"DataType", type); }
    STDMETHOD(IsEmpty)(VARIANT_BOOL* empty) override
    {
        RETURN_HR_IF(E_POINTER, empty == nullptr);
        const std::wstring* text = m_bag.get_text(L"Text");
        const bool no_text = text == nullptr || text->empty();
        *empty = no_text && !m_bag.has(L"Values") && !m_bag.has(L"Cells") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(Empty)() override
    {
        for (const auto* slot : {L"Text", L"Values", L"Cells", L"Layer", L"OutputTable", L"AlternativeText"})
            m_bag.erase(slot);
        return S_OK;
    }
    STDMETHOD(GetAsText)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        const std::wstring value = m_bag.get_text_or(L"Text");
        *text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(SetAsText)(BSTR text, IGPMessage** message) override
    {
        if (message != nullptr)
            *message = nullptr;
        return put_text(L"Text", text ? text : const_cast<BSTR>(L""));
    }

    // IGPAlternativeText
    STDMETHOD(get_AlternativeText)(BSTR* text) override { return get_text(L"AlternativeText", text); }
    STDMETHOD(put_AlternativeText)(BSTR text) override { return put_text(L"AlternativeText", text); }

    // IGPLayerValue
    STDMETHOD(get_Layer)(IUnknown** layer) override { return get_object(L"Layer", layer); }
    STDMETHOD(putref_Layer)(IUnknown* layer) override { return put_object(L"Layer", layer); }
    STDMETHOD(get_Index)(LONG* index) override { return get_long(L"LayerIndex", -1, index); }
    STDMETHOD(put_Index)(LONG index) override { return put_long(L"LayerIndex", index); }

    // IGPOutputTableValue
    STDMETHOD(get_OutputTable)(IDataElement** table) override { return get_object(L"OutputTable", table); }
    STDMETHOD(putref_OutputTable)(IDataElement* table) override { return put_object(L"OutputTable", table); }

    // IDEDataset
    STDMETHOD(get_DatasetType)(LONG* type) override { return get_long(L"DatasetType", 0, type); }

    // IDataElement: the catalog path is the value's text.
    STDMETHOD(get_Name)(BSTR* name) override
    {
        if (m_bag.has(L"Name"))
            return get_text(L"Name", name);
        RETURN_HR_IF(E_POINTER, name == nullptr);
        const std::wstring path = m_bag.get_text_or(L"Text");
        const auto cut = path.find_last_of(L"/\\");
        const std::wstring base = cut == std::wstring::npos ? path : path.substr(cut + 1);
        *name = SysAllocStringLen(base.data(), static_cast<UINT>(base.size()));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(get_CatalogPath)(BSTR* path) override { return get_text(L"Text", path); }
    STDMETHOD(put_CatalogPath)(BSTR path) override { return put_text(L"Text", path); }

    // IGPMultiValue and IGPValueTable
    STDMETHOD(get_Count)(LONG* count) override { return get_count(L"Values", count); }
    STDMETHOD(get_Value)(LONG index, IGPValue** value) override { return get_object_item(L"Values", index, value); }
    STDMETHOD(AddValue)(IGPValue* value) override { return add_object(L"Values", value); }
    STDMETHOD(RemoveAll)() override
    {
        m_bag.erase(L"Values");
        return S_OK;
    }
    STDMETHOD(get_MemberDataType)(IGPDataType** type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = nullptr;
        com_ptr<IGPDataType> own;
        RETURN_IF_FAILED(get_object(L"DataType", own.put()));
        com_ptr<IGPMultiValueType> multi = own.as<IGPMultiValueType>();
        return multi ? multi->get_MemberDataType(type) : S_OK;
    }
    STDMETHOD(get_RowCount)(LONG* rows) override
    {
        RETURN_HR_IF(E_POINTER, rows == nullptr);
        const auto* cells = m_bag.get_objects(L"Cells");
        const auto columns = m_bag.get_int(L"Columns", 1);
        *rows = cells && columns > 0 ? static_cast<LONG>(cells->size() / static_cast<std::size_t>(columns)) : 0;
        return S_OK;
    }
    STDMETHOD(get_ColumnCount)(LONG* columns) override { return get_long(L"Columns", 1, columns); }
    STDMETHOD(GetValue)(LONG row, LONG column, IGPValue** value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        const auto columns = m_bag.get_int(L"Columns", 1);
        RETURN_HR_IF(E_INVALIDARG, row < 0 || column < 0 || column >= columns);
        return get_object_item(L"Cells", static_cast<LONG>(row * columns + column), value);
    }
    STDMETHOD(SetValue)(LONG row, LONG column, IGPValue* value) override
    {
        return com_guard([&]() -> HRESULT {
            const auto columns = m_bag.get_int(L"Columns", 1);
            RETURN_HR_IF(E_INVALIDARG, row < 0 || column < 0 || column >= columns || columns <= 0);
            auto& cells = m_bag.objects(L"Cells");
            const auto rows = static_cast<LONG>(cells.size() / static_cast<std::size_t>(columns));
            RETURN_HR_IF(E_INVALIDARG, row > rows);
            if (row == rows)
                cells.resize(cells.size() + static_cast<std::size_t>(columns));
            cells[static_cast<std::size_t>(row * columns + column)] = com_ptr<IUnknown>(value);
            return S_OK;
        });
    }

    // IGPLinearUnit, IGPArealUnit, IGPTimeUnit (one number and one unit code)
    STDMETHOD(get_Value)(DOUBLE* value) override { return get_real(L"Number", 0, value); }
    STDMETHOD(put_Value)(DOUBLE value) override { return put_real(L"Number", value); }
    STDMETHOD(get_Units)(LONG* units) override { return get_long(L"Units", 0, units); }
    STDMETHOD(put_Units)(LONG units) override { return put_long(L"Units", units); }

    // IGPDatasetValue, IGPValueExtension and IGPCompositeDataValue: the text names the data;
    // slot "RecordSet" tells a value of either kind which one it names.
    STDMETHOD(get_DatasetPath)(BSTR* path) override { return get_text(L"Text", path); }
    // (also IGPRecordSet's, for a record set the tool helper made from a text)
    STDMETHOD(get_RecordSetName)(BSTR* name) override { return get_text(L"Text", name); }
    STDMETHOD(get_IsRecordSet)(VARIANT_BOOL* record_set) override
    {
        RETURN_HR_IF(E_POINTER, record_set == nullptr);
        *record_set = m_bag.get_int(L"RecordSet") != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // IGPMultiValueEdit
    STDMETHOD(putref_MemberDataType)(IGPDataType* member) override
    {
        com_ptr<IGPMultiValueType> type;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMultiValueType, nullptr, CLSCTX_INPROC_SERVER,
                                          uuidof<IGPMultiValueType>(), type.put_void()));
        RETURN_IF_FAILED(type->putref_MemberDataType(member));
        return put_object(L"DataType", type.get());
    }

    // IGPFieldMapping: a multivalue or a value table holds no input tables to resolve.
    STDMETHOD(ResolvePackageWorkspace)(BSTR) override { return S_OK; }

protected:
    bool offers_xml() const noexcept override { return has(value_xml); }
    bool offers_json() const noexcept override { return has(value_json); }

    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IGPValue)
            return static_cast<IGPValue*>(this);
        if (iid == uuidof<IGPXMLFormValue>() && has(value_xml_form))
            return static_cast<IGPXMLFormValue*>(this);
        if (iid == uuidof<IGPAlternativeText>() && has(value_alternative_text))
            return static_cast<IGPAlternativeText*>(this);
        if (iid == uuidof<IGPLayerValue>() && has(value_layer))
            return static_cast<IGPLayerValue*>(this);
        if (iid == uuidof<IGPOutputTableValue>() && has(value_output_table))
            return static_cast<IGPOutputTableValue*>(this);
        if (iid == uuidof<IDEDataset>() && has(value_dataset))
            return static_cast<IDEDataset*>(this);
        if (iid == IID_IDataElement && (has(value_dataset) || has(value_data_element)))
            return static_cast<IDataElement*>(this);
        if (iid == uuidof<IGPFieldMapping>() && (has(value_multivalue) || has(value_table)))
            return static_cast<IGPFieldMapping*>(this);
        if (iid == uuidof<IGPMultiValue>() && has(value_multivalue))
            return static_cast<IGPMultiValue*>(this);
        if (iid == uuidof<IGPValueTable>() && has(value_table))
            return static_cast<IGPValueTable*>(this);
        if (iid == uuidof<IGPLinearUnit>() && has(value_linear_unit))
            return static_cast<IGPLinearUnit*>(this);
        if (iid == uuidof<IGPArealUnit>() && has(value_areal_unit))
            return static_cast<IGPArealUnit*>(this);
        if (iid == uuidof<IGPTimeUnit>() && has(value_time_unit))
            return static_cast<IGPTimeUnit*>(this);
        if (iid == uuidof<IGPDatasetValue>() && has(value_names_dataset))
            return static_cast<IGPDatasetValue*>(this);
        if (iid == uuidof<IGPValueExtension>() && has(value_names_record_set))
            return static_cast<IGPValueExtension*>(this);
        if (iid == uuidof<IGPCompositeDataValue>() && has(value_names_either))
            return static_cast<IGPCompositeDataValue*>(this);
        if (iid == uuidof<IGPRecordSet>() && has(value_record_set))
            return static_cast<IGPRecordSet*>(this);
        if (iid == uuidof<IGPRasterDataValue>() && has(value_raster_data))
            return static_cast<IGPRasterDataValue*>(this);
        if (iid == uuidof<IGPDataFileValue>() && has(value_data_file))
            return static_cast<IGPDataFileValue*>(this);
        if (iid == uuidof<IGPRecordDataValue>() && has(value_record_data))
            return static_cast<IGPRecordDataValue*>(this);
        if (iid == uuidof<IGPMultiValueEdit>() && has(value_multivalue))
            return static_cast<IGPMultiValueEdit*>(this);
        return object_base::find_interface(iid);
    }

private:
    bool has(value_capability capability) const noexcept { return (m_bag.get_int(L"Capabilities") & capability) != 0; }
};

const class_registrar registrar(CLSID_GPValue, [](REFIID iid, void** object) { return create_object<GPValue>(iid, object); });

// An empty multivalue of a multivalue type without member.
HRESULT create_multivalue(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    com_ptr<IGPDataType> type;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMultiValueType, nullptr, CLSCTX_INPROC_SERVER, IID_IGPDataType,
                                      type.put_void()));
    com_ptr<IGPValue> value;
    RETURN_IF_FAILED(type->CreateValue(nullptr, value.put()));
    return value->QueryInterface(iid, object);
}

const class_registrar multivalue_registrar(CLSID_GPMultiValue, create_multivalue);

}  // namespace

HRESULT create_value(IGPDataType* type, std::int64_t capabilities, BSTR text, IGPValue** value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = nullptr;
    com_ptr<IFrameworkObject> made;
    RETURN_IF_FAILED(create_object<GPValue>(uuidof<IFrameworkObject>(), made.put_void()));
    return com_guard([&]() -> HRESULT {
        property_bag& bag = *made->Bag();
        bag.set_object(L"DataType", type);
        bag.set_int(L"Capabilities", capabilities);
        if (text != nullptr)
            bag.set_text(L"Text", std::wstring(text, SysStringLen(text)));
        return made->QueryInterface(value);
    });
}

}  // namespace framework
