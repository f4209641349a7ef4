/*
 * Tests the steps GPTool takes around parameter validation, using fakes for the tool helper,
 * layers, datasets, renderers and parameters. UpdateDependentParameters goes through the input
 * values in definition order and keeps a copy of a layer's renderer with the dataset's type code
 * and companion; GetDefaultOutputLayerFile offers that renderer for an output whose dataset fits.
 * The helper and the renderer copies are created through COM classes the fixture registers, so
 * they report into one global record that SetUp resets. Further tests cover callbacks, name
 * lookups, the Python path variable and the column items of table parameters.
 */
#include <functional>
#include <memory>
#include <vector>

#include "core/GPTool.h"
#include "core/core_test_support.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/system_fixtures.h"

namespace {

using namespace core_test;

// Ties the two halves of copying a renderer together: FakeRenderer reports this ID from
// GetClassID, and the fixture registers a factory for it that makes an empty FakeRenderer.
inline constexpr CLSID CLSID_TestRenderer = guid_from_literal("9A4D2C7E-13B5-4E86-A0F1-6C3B8D2E5F17");

// What the fakes saw; reset by the fixture.
struct Seen {
    SHORT validation_flag = 0;
    std::vector<std::wstring> prepared;  // ids of renderers made ready
    std::vector<std::wstring> callbacks;
};
// Global because a test has no pointer to the objects that the class factories create. Tests that
// share it must not run at the same time in one process.
Seen g_seen;

// A dataset behind a value: its type code, fields and companion source.
class FakeDataset final : public runtime_test::fake_object<IDataset, IGPDatasetInfo> {
public:
    FakeDataset(LONG type, std::vector<std::wstring> fields = {}) : m_type(type), m_fields(std::move(fields)) {}
    STDMETHODIMP get_DatasetType(LONG* type) override
    {
        *type = m_type;
        return S_OK;
    }
    STDMETHODIMP get_CompanionSource(IUnknown** source) override { return companion_source.copy_to(source); }
    // A field that is not there is no error: the result is S_OK with index -1. The comparison is
    // case-sensitive, and as the loop runs to its end, the last of several equal names gives the
    // index.
    STDMETHODIMP FindField(BSTR name, LONG* index) override
    {
        *index = -1;
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i] == wide(name))
                *index = static_cast<LONG>(i);
        return S_OK;
    }
    // These methods fill up the interface so that the class can be instantiated. Code under test
    // that starts to use one gets a failure code and needs a real answer here.
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetDisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DatasetDisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetCategory(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Subsets(IEnumDataset**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Workspace(IWorkspace**) override { return E_NOTIMPL; }
    STDMETHODIMP get_PropertySet(IPropertySet**) override { return E_NOTIMPL; }
    STDMETHODIMP CanCopy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Copy(BSTR, IWorkspace*, IDataset**) override { return E_NOTIMPL; }
    STDMETHODIMP CanDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Delete() override { return E_NOTIMPL; }
    STDMETHODIMP CanRename(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Rename(BSTR) override { return E_NOTIMPL; }

    com_ptr<IUnknown> companion_source;

private:
    LONG m_type;
    std::vector<std::wstring> m_fields;
};

class FakeFields final : public runtime_test::fake_object<IGPRendererFieldSource> {
public:
    explicit FakeFields(std::vector<std::wstring> names) : m_names(std::move(names)) {}
    STDMETHODIMP get_FieldCount(LONG* count) override
    {
        *count = static_cast<LONG>(m_names.size());
        return S_OK;
    }
    // The caller owns the returned string. An index outside the list, negative ones included,
    // makes at() throw std::out_of_range instead of giving a failure code.
    STDMETHODIMP get_Field(LONG index, BSTR* name) override { return (*name = bstr(m_names.at(index)).release()) ? S_OK : E_OUTOFMEMORY; }

private:
    std::vector<std::wstring> m_names;
};

// A renderer that copies itself through XML (its id travels); `renders` false hides the
// renderer interface proper.
class FakeRenderer final
    : public runtime_test::fake_object<IGPRendererObject, IGPRenderer, IPersist, IXMLSerialize> {
public:
    // In id(std::move(id)) the outer name is the member and the inner one the parameter. The
    // defaults are what the registered factory uses: no id yet, and the renderer interface
    // visible.
    explicit FakeRenderer(std::wstring id = L"", bool renders = true) : id(std::move(id)), m_renders(renders) {}
    // The class still derives from IGPRenderer when the interface is hidden; just the COM query is
    // refused. This gives a renderer object that can be held but not used as a renderer.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!m_renders && iid == uuidof<IGPRenderer>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }
    STDMETHODIMP Prepare(LONG flags) override
    {
        // Notes the id as it is at the time of the call. A copy prepared before Deserialize has
        // filled it would be noted with an empty id, so the record also checks the order. Calls
        // with other flags succeed without a trace.
        if (flags == 0)
            g_seen.prepared.push_back(id);
        return S_OK;
    }
    STDMETHODIMP get_FieldSource(IUnknown** source) override { return fields.copy_to(source); }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_TestRenderer;
        return S_OK;
    }
    // Writes and reads the id under the same key, "id"; the two have to be changed together. If
    // the key is missing or cannot be read, Deserialize returns that error and the old id stays.
    STDMETHODIMP Serialize(IXMLSerializeData* data) override { return data->AddString(bstr(L"id").get(), bstr(id).get()); }
    STDMETHODIMP Deserialize(IXMLSerializeData* data) override
    {
        LONG index = -1;
        RETURN_IF_FAILED(data->Find(bstr(L"id").get(), &index));
        unique_bstr text;
        RETURN_IF_FAILED(data->GetString(index, text.put()));
        id = wide(text.get());
        return S_OK;
    }

    std::wstring id;
    com_ptr<IUnknown> fields;

private:
    bool m_renders;
};

class FakeLayer final : public runtime_test::fake_object<IGPRendererHolder> {
public:
    // The renderer may be null, which gives a layer that has no renderer object.
    explicit FakeLayer(IUnknown* renderer) : m_renderer(renderer) {}
    STDMETHODIMP get_RendererObject(IUnknown** renderer) override { return m_renderer.copy_to(renderer); }

private:
    com_ptr<IUnknown> m_renderer;
};

class FakeCompanion final : public runtime_test::fake_object<IClone, IGPRendererCompanion> {
public:
    // The class has no state, so a fresh object is a full clone. Its first reference belongs to
    // the caller.
    STDMETHODIMP Clone(IClone** clone) override
    {
        *clone = new FakeCompanion();
        return S_OK;
    }
    STDMETHODIMP Assign(IClone*) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// A value: plain, a layer (with dataset and layer), a value table or a multivalue. Each
// optional interface is answered only when the value plays that part.
class FakeValue final
    : public runtime_test::fake_object<IGPValue, IGPLayerValue, IGPLayerTest, IGPValueTable, IGPMultiValue> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // The tests select a value's part by filling its members: the two flags for the layer
        // interfaces, and cells or members for the lists. An empty list hides its interface, so a
        // table with no rows cannot be modelled; it looks like a plain value.
        const bool refused = (iid == uuidof<IGPLayerValue>() && !layer_value) || (iid == uuidof<IGPLayerTest>() && !tested) ||
                             (iid == uuidof<IGPValueTable>() && cells.empty()) ||
                             (iid == uuidof<IGPMultiValue>() && members.empty());
        if (refused) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }
    STDMETHODIMP get_DataType(IGPDataType**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEmpty(VARIANT_BOOL* value) override
    {
        *value = empty ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP Empty() override { return E_NOTIMPL; }
    STDMETHODIMP GetAsText(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAsText(BSTR, IGPMessage**) override { return E_NOTIMPL; }
    // IGPLayerValue
    STDMETHODIMP get_Layer(IUnknown** l) override { return layer.copy_to(l); }
    STDMETHODIMP putref_Layer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Index(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Index(LONG) override { return E_NOTIMPL; }
    // IGPLayerTest
    STDMETHODIMP get_TestObject(IUnknown** o) override { return test_object.copy_to(o); }
    // IGPValueTable
    STDMETHODIMP get_RowCount(LONG* rows) override
    {
        *rows = static_cast<LONG>(cells.size());
        return S_OK;
    }
    STDMETHODIMP get_ColumnCount(LONG* columns) override
    {
        *columns = static_cast<LONG>(cells.front().size());
        return S_OK;
    }
    STDMETHODIMP GetValue(LONG row, LONG column, IGPValue** value) override { return cells.at(row).at(column).copy_to(value); }
    STDMETHODIMP SetValue(LONG, LONG, IGPValue*) override { return E_NOTIMPL; }
    // IGPMultiValue
    STDMETHODIMP get_Count(LONG* count) override
    {
        *count = static_cast<LONG>(members.size());
        return S_OK;
    }
    STDMETHODIMP get_Value(LONG index, IGPValue** value) override { return members.at(index).copy_to(value); }
    STDMETHODIMP AddValue(IGPValue*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAll() override { return E_NOTIMPL; }
    STDMETHODIMP get_MemberDataType(IGPDataType**) override { return E_NOTIMPL; }

    bool empty = false;
    bool layer_value = false;
    bool tested = false;
    com_ptr<IUnknown> test_object;
    com_ptr<IUnknown> layer;
    com_ptr<IDataset> dataset;
    std::vector<std::vector<com_ptr<IGPValue>>> cells;
    std::vector<com_ptr<IGPValue>> members;
    // The fields the tool helper lists for this value: (name, field type).
    std::vector<std::pair<std::wstring, LONG>> fields;
};

// The framework's tool helper as far as these helpers use it.
class FakeHelper final : public runtime_test::fake_object<IGPToolHelper, IGPToolHelperFields> {
public:
    STDMETHODIMP Validate(IArray*, IArray*, VARIANT_BOOL, SHORT flag, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        // The S_FALSE below differs from the usual S_OK, which lets the test see that
        // ValidateParameterValues passes the helper's result on.
        g_seen.validation_flag = flag;
        *messages = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetParameterValue(IUnknown* element, IGPValue** value) override
    {
        *value = nullptr;
        // An element may be a value itself or a parameter that holds one. The value is tried
        // first, then the parameter's own value; a null element or any other object gives S_FALSE
        // with a null result.
        if (element == nullptr)
            return S_FALSE;
        if (SUCCEEDED(element->QueryInterface(value)))
            return S_OK;
        com_ptr<IGPParameter> parameter;
        if (SUCCEEDED(element->QueryInterface(parameter.put())))
            return parameter->get_Value(value);
        return S_FALSE;
    }
    STDMETHODIMP GetOutputLayer(IGPParameter*, IUnknown** layer) override
    {
        *layer = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetDataset(IGPValue* value, IDataset** dataset, LONG) override
    {
        *dataset = nullptr;
        // A null value or one of another class makes the cast give null, and the answer is then
        // S_FALSE. The members are read directly here, without QueryInterface, so a value has a
        // dataset for the helper even when it does not pass for a layer.
        auto* fake = dynamic_cast<FakeValue*>(value);
        return fake ? fake->dataset.copy_to(dataset) : S_FALSE;
    }
    STDMETHODIMP GetLayer(IGPValue* value, IUnknown** layer) override
    {
        *layer = nullptr;
        auto* fake = dynamic_cast<FakeValue*>(value);
        return fake ? fake->layer.copy_to(layer) : S_FALSE;
    }
    STDMETHODIMP GetResourceText(LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AddMessage(IGPMessages*, LONG, LONG, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP Complete(HRESULT, IGPMessages*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP HasParameterError(IGPMessages*, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP MakeLayerFile(BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP ClearOutputs(IArray*) override { return E_NOTIMPL; }
    // IGPToolHelperFields
    STDMETHODIMP GetValueFields(IGPValue* value, IFields** fields) override
    {
        *fields = nullptr;
        auto* fake = dynamic_cast<FakeValue*>(value);
        // A value without fields gives S_FALSE and no collection, not an empty collection.
        // Otherwise real Fields and Field objects are created, so the code under test goes through
        // the normal field interfaces.
        if (fake == nullptr || fake->fields.empty())
            return S_FALSE;
        com_ptr<IFieldsEdit> list;
        CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFieldsEdit>(), list.put_void());
        for (const auto& [name, type] : fake->fields) {
            com_ptr<IFieldEdit> field;
            CoCreateInstance(CLSID_Field, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFieldEdit>(), field.put_void());
            unique_bstr text(SysAllocString(name.c_str()));
            field->put_Name(text.get());
            field->put_Type(type);
            list->AddField(field.as<IField>().get());
        }
        return list->QueryInterface(uuidof<IFields>(), reinterpret_cast<void**>(fields));
    }
};

// Meant for a fresh object straight from new: the returned pointer takes over its first reference,
// so no Release is needed for it.
template <class T>
com_ptr<T> own(T* made)
{
    return adopt(made);
}

// An input layer value whose layer holds a renderer with `id`, over a dataset of `type`.
com_ptr<FakeValue> layer(std::wstring id, LONG type, bool renders = true)
{
    // Builds two chains that hang on the value: layer to renderer, and dataset to companion. The
    // local pointers end here, and the value keeps the parts alive for as long as a test holds it.
    auto value = own(new FakeValue());
    value->layer_value = true;
    auto renderer = own(new FakeRenderer(std::move(id), renders));
    value->layer = own(new FakeLayer(renderer->unknown())).as<IUnknown>();
    auto dataset = own(new FakeDataset(type));
    dataset->companion_source = own(new FakeCompanion()).as<IUnknown>();
    value->dataset = dataset.as<IDataset>();
    return value;
}

class GPToolValidationTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        g_seen = {};
        // Both registrations have to be in place before a test makes the tool look up its helper
        // or copy a renderer. TearDown goes the other way round: the tool with what it holds
        // first, then the classes, and the base class last.
        m_helper = std::make_unique<runtime_test::registered_class>(CLSID_GPToolHelper, [] { return (new FakeHelper())->unknown(); });
        m_renderer_class =
            std::make_unique<runtime_test::registered_class>(CLSID_TestRenderer, [] { return (new FakeRenderer())->unknown(); });
        m_tool = new TestTool();
    }
    void TearDown() override
    {
        m_tool->tool()->Release();
        m_helper.reset();
        m_renderer_class.reset();
        CountedTest::TearDown();
    }

    static com_ptr<IArray> array()
    {
        com_ptr<IArray> made;
        EXPECT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, IID_IArray, made.put_void()), S_OK);
        return made;
    }
    static com_ptr<IGPParameter> definition(LONG direction)
    {
        com_ptr<IGPParameterEdit> edit;
        EXPECT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, IID_IGPParameterEdit, edit.put_void()), S_OK);
        edit->put_Direction(direction);
        return edit.as<IGPParameter>();
    }
    // Gives the tool one definition per value with the given directions; the values array.
    com_ptr<IArray> parameters(const std::vector<std::pair<LONG, com_ptr<FakeValue>>>& entries)
    {
        // Fills two arrays in step, so that definition i gives the direction of value i. The tool
        // keeps the definitions, and the caller passes the values to the method under test.
        com_ptr<IArray> definitions = array();
        com_ptr<IArray> values = array();
        for (const auto& [direction, value] : entries) {
            definitions->Add(definition(direction).get());
            // FakeValue has several interfaces that each derive from IUnknown, so the cast has to
            // name one of them. A null value is still added, because leaving it out would shift
            // the later values against their definitions.
            values->Add(value ? static_cast<IGPValue*>(value.get()) : nullptr);
        }
        m_tool->parameter_info = definitions;
        return values;
    }
    static com_ptr<IGPMessages> clean_messages()
    {
        com_ptr<IGPMessages> messages;
        EXPECT_EQ(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, IID_IGPMessages, messages.put_void()), S_OK);
        return messages;
    }
    // Reads the id from the renderer the tool holds now. No renderer, or an object of another
    // class, gives the text that the case table uses for "none taken".
    std::wstring renderer_id() const
    {
        com_ptr<IGPRendererObject> helper = com_ptr<IUnknown>(m_tool->renderer_helper()).as<IGPRendererObject>();
        auto* renderer = dynamic_cast<FakeRenderer*>(helper.get());
        return renderer ? renderer->id : L"(none)";
    }

    std::unique_ptr<runtime_test::registered_class> m_helper;
    std::unique_ptr<runtime_test::registered_class> m_renderer_class;
    TestTool* m_tool = nullptr;
};

TEST_F(GPToolValidationTest, MessagesFlagOrItsAbsenceClearsTheRendererFields)
{
    // The input is a layer that would give a renderer if the update ran. The cleared fields are
    // therefore due to the messages and not to a lack of input.
    com_ptr<IArray> values = parameters({{vorn_gp_direction_input, layer(L"A", 1)}});
    com_ptr<IGPMessages> failed = clean_messages();
    failed->AddError(1, bstr(L"bad").get());
    for (IGPMessages* messages : {static_cast<IGPMessages*>(nullptr), failed.get()}) {
        SCOPED_TRACE(messages ? "messages with an error" : "no messages");
        auto renderer = own(new FakeRenderer(L"old"));
        // Set again in each pass, because the pass before has cleared it. Type 5 has to become 0,
        // so the type code is reset together with the renderer.
        m_tool->set_renderer(renderer->unknown(), 5);
        EXPECT_EQ(m_tool->UpdateDependentParameters(messages, values.get()), S_FALSE);
        EXPECT_EQ(m_tool->renderer_helper(), nullptr);
        EXPECT_EQ(m_tool->renderer_type(), 0);
    }
}

TEST_F(GPToolValidationTest, DependentParameterUpdateCases)
{
    struct Case {
        const char* name;
        // A function instead of ready objects: the fakes of a row are created when its turn comes
        // and go at its end, so no row can alter the input of another.
        std::function<std::vector<std::pair<LONG, com_ptr<FakeValue>>>()> entries;
        std::wstring renderer;  // "(none)" when no renderer is taken
        LONG type_code;
        bool companion;
    };
    const Case cases[] = {
        {"first of two input layers in definition order",
         [] { return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, layer(L"A", 1)}, {0, layer(L"B", 2)}}; }, L"A", 1, true},
        {"output parameters are passed over",
         [] { return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{1, layer(L"A", 1)}, {0, layer(L"B", 2)}}; }, L"B", 2, true},
        {"an empty input value is passed over",
         [] {
             auto empty = layer(L"A", 1);
             empty->empty = true;
             return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, empty}, {0, layer(L"B", 2)}};
         },
         L"B", 2, true},
        {"value table: row 0 before row 1",
         [] {
             auto table = own(new FakeValue());
             auto plain = own(new FakeValue());
             // The layers are placed so that the direction of the search shows. Row by row finds A
             // with type 3 in row 0; column by column would meet B with type 4 first, in column 0
             // of row 1.
             table->cells = {{plain.as<IGPValue>(), layer(L"A", 3).as<IGPValue>()},
                             {layer(L"B", 4).as<IGPValue>(), plain.as<IGPValue>()}};
             return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, table}};
         },
         L"A", 3, true},
        {"multivalue members in order",
         [] {
             auto multi = own(new FakeValue());
             multi->members = {own(new FakeValue()).as<IGPValue>(), layer(L"M", 6).as<IGPValue>()};
             return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, multi}};
         },
         L"M", 6, true},
        {"a tested layer keeps the type code but gives no renderer",
         [] {
             auto tested = layer(L"A", 1);
             // Type code 1 is taken from this layer's dataset, and the test object then rules out
             // its renderer. The search ends here: B, which would give type 2, is not tried.
             tested->tested = true;
             tested->test_object = own(new FakeCompanion()).as<IUnknown>();
             return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, tested}, {0, layer(L"B", 2)}};
         },
         L"(none)", 1, false},
        {"a renderer object without the renderer interface stops the search",
         [] { return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, layer(L"A", 1, false)}, {0, layer(L"B", 2)}}; },
         L"(none)", 1, false},
        {"a layer without a renderer object goes on to the next input",
         [] {
             auto bare = layer(L"A", 1);
             // Here the search goes on, unlike in the two rows above, and the code expected is B's
             // 2. The 1 of the layer that was passed over must not remain.
             bare->layer = own(new FakeLayer(nullptr)).as<IUnknown>();
             return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, bare}, {0, layer(L"B", 2)}};
         },
         L"B", 2, true},
        {"no layer at all", [] { return std::vector<std::pair<LONG, com_ptr<FakeValue>>>{{0, own(new FakeValue())}}; }, L"(none)", 0,
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        g_seen.prepared.clear();
        com_ptr<IArray> values = parameters(row.entries());
        // The tool is the same for all rows and comes in with the last row's result. After the
        // multivalue row it holds M and type 6, so the next row, which expects no renderer and
        // type 1, also shows that old state is dropped.
        EXPECT_EQ(m_tool->UpdateDependentParameters(clean_messages().get(), values.get()), S_OK);
        EXPECT_EQ(renderer_id(), row.renderer);
        EXPECT_EQ(m_tool->renderer_type(), row.type_code);
        EXPECT_EQ(m_tool->renderer_companion() != nullptr, row.companion);
        if (row.renderer != L"(none)") {
            // The list must hold exactly this one id: one Prepare call with flags 0, made after
            // the id was copied.
            EXPECT_EQ(g_seen.prepared, std::vector<std::wstring>{row.renderer}) << "the copy is made ready";
        }
        // The definitions belong to this row; the tool would otherwise keep them until the next
        // row replaces them or the test ends.
        m_tool->parameter_info = nullptr;
    }
}

TEST_F(GPToolValidationTest, DefaultOutputLayerNeedsTheRenderersFieldsAndAFittingType)
{
    auto renderer = own(new FakeRenderer(L"R"));
    // These are the fields the renderer needs. The dataset must have both, in any order: the first
    // row lists them the other way round and is accepted, while the row with CODE alone is
    // refused.
    renderer->fields = own(new FakeFields({L"CODE", L"NAME"})).as<IUnknown>();
    const struct {
        const char* name;
        LONG renderer_type;
        LONG dataset_type;
        std::vector<std::wstring> fields;
        bool accepted;
    } cases[] = {
        {"same type, all fields", 2, 2, {L"NAME", L"CODE"}, true},
        {"types 1 and 2 stand for each other", 1, 2, {L"CODE", L"NAME"}, true},
        {"a missing field", 2, 2, {L"CODE"}, false},
        {"another type", 2, 5, {L"CODE", L"NAME"}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Puts the renderer in place directly, without an update run, so that each row can pair a
        // renderer type with a dataset type freely. Types 1 and 2 match, 2 and 5 do not.
        m_tool->set_renderer(renderer->unknown(), row.renderer_type);
        auto value = own(new FakeValue());
        value->dataset = own(new FakeDataset(row.dataset_type, row.fields)).as<IDataset>();
        com_ptr<IGPParameterEdit> edit = definition(vorn_gp_direction_output).as<IGPParameterEdit>();
        edit->putref_Value(value.get());
        com_ptr<IUnknown> found;
        // A dataset that does not fit is an ordinary outcome: S_FALSE with a null result, not a
        // failure code. A caller that checks with SUCCEEDED has to look at the pointer too.
        EXPECT_EQ(m_tool->GetDefaultOutputLayerFile(edit.as<IGPParameter>().get(), found.put()), row.accepted ? S_OK : S_FALSE);
        EXPECT_EQ(found.get() != nullptr, row.accepted);
    }
}

class FakeCallbackParameter final : public runtime_test::fake_object<IGPParameterCallbackSource, IGPParameterCallback> {
public:
    FakeCallbackParameter(std::wstring label, LONG direction, bool has_callback)
        : m_label(std::move(label)), m_direction(direction), m_has_callback(has_callback) {}
    STDMETHODIMP get_Direction(LONG* direction) override
    {
        *direction = m_direction;
        return S_OK;
    }
    STDMETHODIMP get_Callback(IGPParameterCallback** callback) override
    {
        *callback = nullptr;
        // The parameter is its own callback when it has one. Without one the answer is S_OK with a
        // null pointer, so the caller cannot rely on the return code alone.
        if (m_has_callback)
            return QueryInterface(uuidof<IGPParameterCallback>(), reinterpret_cast<void**>(callback));
        return S_OK;
    }
    STDMETHODIMP putref_Callback(IGPParameterCallback*) override { return E_NOTIMPL; }
    STDMETHODIMP OnValidate(BSTR tool_name, IGPParameter*, IArray* parameters, IGPEnvironmentManager*) override
    {
        LONG count = 0;
        parameters->get_Count(&count);
        // Joins tool name, label and the number of parameters handed over. The E_FAIL returned
        // below lets the test see that a failing callback does not become the result of
        // RunParameterCallbacks.
        g_seen.callbacks.push_back(wide(tool_name) + L":" + m_label + L":" + std::to_wstring(count));
        return E_FAIL;
    }

private:
    std::wstring m_label;
    LONG m_direction;
    bool m_has_callback;
};

TEST_F(GPToolValidationTest, CallbacksOfOutputParametersAndTheValidationFlag)
{
    m_tool->SetStored(L"Clip", L"Clip Tool", 1);
    com_ptr<IArray> values = array();
    for (auto* parameter : {new FakeCallbackParameter(L"in", 0, true), new FakeCallbackParameter(L"out", 1, true),
                            new FakeCallbackParameter(L"bare", 1, false)}) {
        // The array holds its own reference, so the test gives up the one from new at once and the
        // objects go with the array.
        values->Add(parameter->unknown());
        parameter->Release();
    }
    // A null element has to be stepped over, yet it still counts: the callback sees the whole
    // array, three parameters and this one, hence the 4 in "Clip:out:4". The input parameter has a
    // callback too, but its direction keeps it out.
    values->Add(nullptr);
    EXPECT_EQ(m_tool->RunParameterCallbacks(values.get(), nullptr), S_OK);
    EXPECT_EQ(g_seen.callbacks, std::vector<std::wstring>{L"Clip:out:4"});

    com_ptr<IGPMessages> messages;
    EXPECT_EQ(m_tool->ValidateParameterValues(values.get(), values.get(), VARIANT_TRUE, nullptr, messages.put()), S_FALSE)
        << "the helper's result";
    // The record starts at 0, so -1 shows that the helper was reached and what flag it was given.
    EXPECT_EQ(g_seen.validation_flag, -1);
}

TEST_F(GPToolValidationTest, NameTestsIgnoreCaseAndNeedAToolbox)
{
    // The result has three outcomes: 0 for free, 1 for used, and a failure code when the toolbox
    // cannot list its names. A plain test for non-zero would take the failure for "used".
    EXPECT_EQ(m_tool->IsNameUsedInToolbox(L"Clip"), 0) << "no toolbox";
    auto* toolbox = new FakeToolbox();
    toolbox->tool_names = {{L"Clip", L"Clip Features"}};
    auto* tool = new TestTool(toolbox->cache());
    EXPECT_EQ(tool->IsNameUsedInToolbox(L"cLIP"), 1);
    EXPECT_EQ(tool->IsNameUsedInToolbox(L"Clip2"), 0);
    EXPECT_EQ(tool->IsDisplayNameUsedInToolbox(L"CLIP features"), 1);
    // Clip is a name in this toolbox but not a display name. The two lookups keep to their own
    // half of each pair.
    EXPECT_EQ(tool->IsDisplayNameUsedInToolbox(L"Clip"), 0);
    toolbox->lists_names = false;
    EXPECT_EQ(tool->IsNameUsedInToolbox(L"Clip"), E_FAIL);
    tool->tool()->Release();
    toolbox->GetOwnUnknown()->Release();
}

TEST(GPToolPythonPath, TheVariableAsItIs)
{
    {
        // The braces end each setting before the next one starts. An empty value and a null one
        // give the same empty string, so the result does not tell a caller which of them it was.
        system_test::scoped_variable path(L"PYTHONPATH", L"C:\\py");
        EXPECT_EQ(GetPythonPathVariable(), L"C:\\py");
    }
    {
        system_test::scoped_variable path(L"PYTHONPATH", L"");
        EXPECT_EQ(GetPythonPathVariable(), L"");
    }
    {
        system_test::scoped_variable path(L"PYTHONPATH", nullptr);
        EXPECT_EQ(GetPythonPathVariable(), L"");
    }
}

// A data type of the pass over table-valued parameters: a field source, a field column that
// accepts fields of one type, or neither.
class FakeColumnType final : public runtime_test::fake_object<IGPDataType, IGPFieldSourceType, IGPFieldColumnType> {
public:
    enum kind { plain, field_source, field_column };
    explicit FakeColumnType(kind k, LONG accepted = 0) : m_kind(k), m_accepted(accepted) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // Each special interface is answered for its own kind alone; a plain column has neither.
        // This is how the code under test tells the columns apart.
        if ((iid == uuidof<IGPFieldSourceType>() && m_kind != field_source) ||
            (iid == uuidof<IGPFieldColumnType>() && m_kind != field_column)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }
    STDMETHODIMP get_Name(BSTR* name) override { return (*name = bstr(L"TestColumn").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_DisplayName(BSTR* name) override { return get_Name(name); }
    STDMETHODIMP get_ControlCLSID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP ValidateValue(IGPValue*, IGPMessage**) override { return E_NOTIMPL; }
    STDMETHODIMP ValidateText(BSTR, IGPMessage**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ValueClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateValue(BSTR, IGPValue**) override { return E_NOTIMPL; }
    STDMETHODIMP AcceptsField(IField* field, VARIANT_BOOL* accepts) override
    {
        // Starts at -1, so a field whose type cannot be read is not taken for type 0, the default
        // of m_accepted.
        LONG type = -1;
        field->get_Type(&type);
        *accepts = type == m_accepted ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    kind m_kind;
    LONG m_accepted;
};

// A value-table parameter that keeps per-column items.
class FakeTableParameter final : public runtime_test::fake_object<IGPParameter, IGPParameterColumnItems> {
public:
    STDMETHODIMP get_Name(BSTR* name) override { return (*name = bstr(L"table").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Direction(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_DataType(IGPDataType** type) override { return data_type.copy_to(type); }
    STDMETHODIMP get_ParameterType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ParameterDependencies(IEnumBSTR**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Domain(IGPDomain**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Value(IGPValue** v) override { return value.copy_to(v); }
    STDMETHODIMP get_ControlCLSID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DisplayOrder(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Altered(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ColumnItems(IArray** columns) override { return items.copy_to(columns); }
    STDMETHODIMP putref_ColumnItems(IArray* columns) override
    {
        // Counts the calls, since the stored array by itself would not show whether a second pass
        // had set it again.
        ++puts;
        items = com_ptr<IArray>(columns);
        return S_OK;
    }

    com_ptr<IGPDataType> data_type;
    com_ptr<IGPValue> value;
    com_ptr<IArray> items;
    int puts = 0;
};

class ScriptToolParametersTest : public GPToolValidationTest {
protected:
    void TearDown() override
    {
        // Fixture members live until the destructor, which runs after TearDown. They are let go
        // here so that these objects are gone before the base class finishes.
        m_first = nullptr;
        m_fields = nullptr;
        m_plain = nullptr;
        GPToolValidationTest::TearDown();
    }

    // Columns: a field source (or a plain type), a field column taking fields of type 1,
    // and a plain column; rows whose first cells list the given fields.
    com_ptr<FakeTableParameter> table_parameter(bool first_is_source,
                                                const std::vector<std::vector<std::pair<std::wstring, LONG>>>& rows)
    {
        com_ptr<IGPValueTableType> type;
        EXPECT_EQ(CoCreateInstance(CLSID_GPValueTableType, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPValueTableType>(),
                                   type.put_void()),
                  S_OK);
        m_first = own(new FakeColumnType(first_is_source ? FakeColumnType::field_source : FakeColumnType::plain));
        m_fields = own(new FakeColumnType(FakeColumnType::field_column, 1));
        // The fixture keeps a pointer to each column type as well. A second call within one test
        // replaces the three with new ones.
        m_plain = own(new FakeColumnType(FakeColumnType::plain));
        type->AddDataType(m_first.get(), bstr(L"Table").get(), 0, nullptr);
        type->AddDataType(m_fields.get(), bstr(L"Field").get(), 0, nullptr);
        type->AddDataType(m_plain.get(), bstr(L"Note").get(), 0, nullptr);
        auto value = own(new FakeValue());
        for (const auto& fields : rows) {
            auto source = own(new FakeValue());
            source->fields = fields;
            // Only the first cell holds a value, the one whose fields the helper lists. The field
            // column gets its items from that cell, so the other two can stay null.
            value->cells.push_back({source.as<IGPValue>(), nullptr, nullptr});
        }
        auto made = own(new FakeTableParameter());
        made->data_type = type.as<IGPDataType>();
        made->value = value.as<IGPValue>();
        return made;
    }

    // Turns the column items into one line of text for comparison. A column that holds its data
    // type gives "type | "; a column with an array gives one bracket per table row, with the names
    // of that row's codes, as in "[A;C;][D;] | ".
    static std::wstring describe(IArray* items)
    {
        if (items == nullptr)
            return L"<none>";
        LONG count = 0;
        items->get_Count(&count);
        std::wstring out;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            items->get_Element(i, element.put());
            // Tells the two kinds of element apart by asking for the interface. Whatever is no
            // data type is taken to be an array with one coded value domain per row.
            if (element.as<IGPDataType>()) {
                out += L"type | ";
                continue;
            }
            com_ptr<IArray> rows = element.as<IArray>();
            LONG row_count = 0;
            rows->get_Count(&row_count);
            for (LONG r = 0; r < row_count; ++r) {
                com_ptr<IUnknown> domain;
                rows->get_Element(r, domain.put());
                com_ptr<IGPCodedValueDomain> codes = domain.as<IGPCodedValueDomain>();
                LONG code_count = 0;
                codes->get_CodeCount(&code_count);
                out += L"[";
                for (LONG c = 0; c < code_count; ++c) {
                    unique_bstr name;
                    codes->get_Name(c, name.put());
                    out += wide(name.get()) + L";";
                }
                out += L"]";
            }
            out += L" | ";
        }
        return out;
    }

    com_ptr<FakeColumnType> m_first;
    com_ptr<FakeColumnType> m_fields;
    com_ptr<FakeColumnType> m_plain;
};

TEST_F(ScriptToolParametersTest, FieldColumnsGetTheAcceptedFieldsOfEachRow)
{
    auto table = table_parameter(true, {{{L"A", 1}, {L"B", 2}, {L"C", 1}}, {{L"D", 1}}});
    auto untouched = own(new FakeValue());
    com_ptr<IArray> parameters = array();
    parameters->Add(untouched.as<IGPValue>().get());
    parameters->Add(table.as<IGPParameter>().get());
    com_ptr<IArray> cached = array();
    // One entry per parameter: parameters past the end of this list are left out, as the next test
    // shows. The entries themselves may be null.
    cached->Add(nullptr);
    cached->Add(nullptr);

    GPTool::ValidateScriptToolParameters(m_tool, cached.get(), parameters.get());
    // The field column takes type 1. Row 0 offers A, B and C with types 1, 2 and 1, which leaves A
    // and C; row 1 offers D. The other two columns keep their data type as their item.
    EXPECT_EQ(describe(table->items.get()), L"type | [A;C;][D;] | type | ");
    GPTool::ValidateScriptToolParameters(m_tool, cached.get(), parameters.get());
    EXPECT_EQ(table->puts, 1) << "items already set are kept";
}

TEST_F(ScriptToolParametersTest, OtherParametersStayAsTheyAre)
{
    const struct {
        const char* name;
        bool first_is_source;
        bool table_value;
        LONG cached;
    } rows[] = {
        {"first column names no field source", false, true, 1},
        {"value is no table", true, false, 1},
        {"beyond the cached list", true, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto table = table_parameter(row.first_is_source, {{{L"A", 1}}});
        // Replaces the table with a value that has no cells and so does not answer the table
        // interface, while the data type still describes a table. Type and value have to be
        // checked separately.
        if (!row.table_value)
            table->value = own(new FakeValue()).as<IGPValue>();
        com_ptr<IArray> parameters = array();
        parameters->Add(table.as<IGPParameter>().get());
        com_ptr<IArray> cached = array();
        for (LONG i = 0; i < row.cached; ++i)
            cached->Add(nullptr);
        GPTool::ValidateScriptToolParameters(m_tool, cached.get(), parameters.get());
        EXPECT_EQ(table->puts, 0);
        EXPECT_FALSE(table->items);
    }
    // Null arrays must be accepted. There is no result to compare; the test passes if the call
    // returns.
    GPTool::ValidateScriptToolParameters(m_tool, nullptr, nullptr);
}

}  // namespace
