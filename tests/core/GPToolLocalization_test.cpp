// Dressing a tool's parameters: default controls from "controls.list" and localized texts,
// choice names and column titles from the tool's localizer.
#include "core/core_test_support.h"

#include <fstream>
#include <optional>

#include "core/GPToolLocalization.h"
#include "platform/text.h"

namespace {

using namespace core_test;

constexpr wchar_t control_text[] = L"{5D3A9C11-2B7E-4F60-8D14-A9E2C07B3F58}";

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void()), S_OK);
    return object;
}

com_ptr<IStringArray> strings(const std::vector<std::wstring>& texts)
{
    auto list = make<IStringArray>(CLSID_StrArray);
    for (const auto& t : texts)
        list->Add(bstr(t).get());
    return list;
}

// A localized parameter entry; with columns it is the entry of a value-table parameter.
class FakeEntry final : public runtime_test::fake_object<IGPLocalizedParameter, IGPLocalizedValueTable> {
public:
    FakeEntry(std::wstring name, std::wstring display, std::optional<std::vector<std::wstring>> choices = std::nullopt)
        : m_name(std::move(name)), m_display(std::move(display)), m_choices(std::move(choices))
    {
    }
    STDMETHODIMP get_Name(BSTR* name) override { return (*name = bstr(m_name).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_DisplayName(BSTR* name) override { return (*name = bstr(m_display).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_Category(BSTR* category) override
    {
        return (*category = bstr(L"Kategorie").release()) ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP get_ChoiceNames(IStringArray** names) override
    {
        *names = m_choices ? strings(*m_choices).detach() : nullptr;
        return S_OK;
    }
    STDMETHODIMP get_Columns(IArray** columns) override
    {
        *columns = nullptr;
        if (!m_columns)
            return S_OK;
        auto list = make<IArray>(CLSID_Array);
        for (const auto& column : *m_columns) {
            com_ptr<IUnknown> entry;
            entry.attach((new FakeEntry(L"", column.first, column.second))->unknown());
            list->Add(entry.get());
        }
        *columns = list.detach();
        return S_OK;
    }

    // Column titles, each with its choice names.
    std::optional<std::vector<std::pair<std::wstring, std::optional<std::vector<std::wstring>>>>> m_columns;

private:
    std::wstring m_name;
    std::wstring m_display;
    std::optional<std::vector<std::wstring>> m_choices;
};

class FakeLocalizer final : public runtime_test::fake_object<IGPToolLocalizer, IGPToolLocalizerParameters> {
public:
    STDMETHODIMP get_DisplayName(BSTR* name) override { return (*name = bstr(L"Puffer").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_Category(BSTR* category) override { return (*category = bstr(L"").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_ParameterList(IArray** entries) override
    {
        *entries = nullptr;
        if (m_entries.empty())
            return S_OK;
        auto list = make<IArray>(CLSID_Array);
        for (const auto& entry : m_entries)
            list->Add(entry.get());
        *entries = list.detach();
        return S_OK;
    }

    void add(FakeEntry* entry)
    {
        com_ptr<IUnknown> held;
        held.attach(entry->unknown());
        m_entries.push_back(held);
    }

private:
    std::vector<com_ptr<IUnknown>> m_entries;
};

com_ptr<IGPCodedValueDomain> coded(const std::vector<std::wstring>& codes)
{
    auto domain = make<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    for (const auto& code : codes)
        domain->AddStringCode(bstr(code).get(), bstr(L"name of " + code).get());
    return domain;
}

// "value=name" of each code.
std::wstring codes_of(IUnknown* domain)
{
    com_ptr<IGPCodedValueDomain> values = com_ptr<IUnknown>(domain).as<IGPCodedValueDomain>();
    if (!values)
        return L"<no coded values>";
    LONG count = 0;
    values->get_CodeCount(&count);
    std::wstring out;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPValue> value;
        values->get_Value(i, value.put());
        unique_bstr text;
        value->GetAsText(text.put());
        unique_bstr name;
        values->get_Name(i, name.put());
        out += wide(text.get()) + L"=" + wide(name.get()) + L" ";
    }
    return out;
}

com_ptr<IGPParameterEdit> parameter(const wchar_t* name, IGPDomain* domain = nullptr, IGPDataType* type = nullptr)
{
    auto edit = make<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(name).get());
    edit->put_DisplayName(bstr(std::wstring(L"own ") + name).get());
    edit->putref_Domain(domain);
    com_ptr<IGPDataType> data_type(type);
    if (!data_type)
        data_type = make<IGPDataType>(CLSID_GPString);
    edit->putref_DataType(data_type.get());
    return edit;
}

std::wstring display_name(IGPParameterEdit* edit)
{
    unique_bstr text;
    com_ptr<IGPParameterEdit>(edit).as<IGPParameter>()->get_DisplayName(text.put());
    return wide(text.get());
}

std::wstring control_of(IGPParameterEdit* edit)
{
    com_ptr<IUID> control;
    com_ptr<IGPParameterEdit>(edit).as<IGPParameter>()->get_ControlCLSID(control.put());
    if (!control)
        return L"none";
    unique_variant value;
    control->get_Value(value.get());
    return value.get()->vt == VT_BSTR ? wide(value.get()->bstrVal) : L"value-less";
}

com_ptr<IGPDomain> domain_of(IGPParameterEdit* edit)
{
    com_ptr<IGPDomain> domain;
    com_ptr<IGPParameterEdit>(edit).as<IGPParameter>()->get_Domain(domain.put());
    return domain;
}

class LocalizationTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        // Written before the first look-up of the process, which reads the file once.
        std::ofstream(system_toolbox_root() / "System" / "controls.list", std::ios::binary)
            << "# controls of the test toolbox\n" << text::to_utf8(control_text) << ":\n"
            << "- analysis.buffer/in_features\n- analysis.buffer/other\n- Analysis.Buffer/Distance\n";
        m_toolbox.attach(new FakeToolbox);
        m_toolbox->alias = L"Analysis";
        m_localizer.attach(new FakeLocalizer);
    }
    void TearDown() override
    {
        m_tool = nullptr;
        m_localizer = nullptr;
        m_toolbox = nullptr;
        CountedTest::TearDown();
    }

    TestTool& tool(bool with_toolbox = true)
    {
        m_tool.attach(new TestTool(with_toolbox ? m_toolbox->cache() : nullptr));
        m_tool->SetStored(L"Buffer", L"Buffer", 1);
        m_tool->putref_Localizer(m_localizer->unknown());
        return *m_tool;
    }

    static com_ptr<IArray> array_of(std::initializer_list<IGPParameterEdit*> items)
    {
        auto list = make<IArray>(CLSID_Array);
        for (auto* item : items)
            list->Add(item);
        return list;
    }

    std::wstring recorded(const wchar_t* name)
    {
        com_ptr<IGPDomain> domain;
        m_tool->GetLocalizedResource(bstr(name).get(), domain.put());
        return domain ? codes_of(domain.get()) : L"<none>";
    }

    com_ptr<FakeToolbox> m_toolbox;
    com_ptr<FakeLocalizer> m_localizer;
    com_ptr<TestTool> m_tool;
};

TEST_F(LocalizationTest, ControlsComeByTheLowerCasedKeyAndTextsFromTheLocalizer)
{
    m_localizer->add(new FakeEntry(L"IN_FEATURES", L"Eingabe"));
    auto in_features = parameter(L"In_Features");
    auto other = parameter(L"other");
    auto distance = parameter(L"Distance");
    EXPECT_EQ(tool().ApplyParameterControls(array_of({in_features.get(), other.get(), distance.get()}).get()), S_OK);
    EXPECT_EQ(control_of(in_features.get()), control_text);
    EXPECT_EQ(control_of(other.get()), control_text) << "controls do not need a localized entry";
    EXPECT_EQ(control_of(distance.get()), L"none") << "an entry written in capitals never matches";
    EXPECT_EQ(display_name(in_features.get()), L"Eingabe");
    EXPECT_EQ(display_name(other.get()), L"own other");
}

TEST_F(LocalizationTest, WithoutAliasTextsButNoControlsWithoutEntriesNothing)
{
    m_localizer->add(new FakeEntry(L"in_features", L"Eingabe"));
    m_toolbox->alias = L"";
    auto in_features = parameter(L"in_features");
    EXPECT_EQ(tool().ApplyParameterControls(array_of({in_features.get()}).get()), S_OK);
    EXPECT_EQ(control_of(in_features.get()), L"none");
    EXPECT_EQ(display_name(in_features.get()), L"Eingabe");

    m_localizer.attach(new FakeLocalizer);
    m_toolbox->alias = L"Analysis";
    auto fresh = parameter(L"in_features");
    EXPECT_EQ(tool().ApplyParameterControls(array_of({fresh.get()}).get()), S_OK);
    EXPECT_EQ(control_of(fresh.get()), L"none") << "a localizer without entries gives no controls";
    EXPECT_EQ(display_name(fresh.get()), L"own in_features");
    EXPECT_EQ(tool().ApplyParameterControls(nullptr), S_OK);
}

TEST_F(LocalizationTest, ChoiceNamesFollowTheCodesOfTheDefinition)
{
    m_localizer->add(new FakeEntry(L"kind", L"Art", std::vector<std::wstring>{L"Eins", L"Zwei", L"Drei"}));
    const struct {
        const char* name;
        std::vector<std::wstring> current;
        bool with_default;
        const wchar_t* expected;
    } rows[] = {
        {"names in order", {L"a", L"b", L"c"}, false, L"a=Eins b=Zwei c=Drei "},
        {"reordered current domain", {L"c", L"a"}, true, L"c=Drei a=Eins "},
        {"filtered current domain", {L"c", L"x"}, true, L"c=Drei "},
        {"more codes than names", {L"a", L"b", L"c", L"d"}, false, L"a=Eins b=Zwei c=Drei d=name of d "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto current = parameter(L"kind", coded(row.current).as<IGPDomain>().get());
        auto definition = parameter(L"kind", coded({L"a", L"b", L"c"}).as<IGPDomain>().get());
        TestTool& t = tool();
        if (row.with_default)
            t.SetDefaultParameters(array_of({definition.get()}).get());
        EXPECT_EQ(t.ApplyParameterControls(array_of({current.get()}).get()), S_OK);
        EXPECT_EQ(codes_of(domain_of(current.get()).get()), row.expected);
        EXPECT_EQ(recorded(L"kind"), row.expected);
    }
}

TEST_F(LocalizationTest, ACodedValueMemberOfACompositeIsReplacedInACopy)
{
    m_localizer->add(new FakeEntry(L"kind", L"Art", std::vector<std::wstring>{L"Eins"}));
    auto composite = make<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    composite->AddDomain(make<IGPDomain>(CLSID_GPRangeDomain).get());
    composite->AddDomain(coded({L"a"}).as<IGPDomain>().get());
    auto kind = parameter(L"kind", composite.as<IGPDomain>().get());
    EXPECT_EQ(tool().ApplyParameterControls(array_of({kind.get()}).get()), S_OK);
    com_ptr<IGPCompositeDomain> localized = domain_of(kind.get()).as<IGPCompositeDomain>();
    ASSERT_TRUE(localized);
    EXPECT_NE(localized.get(), composite.get());
    com_ptr<IGPDomain> member;
    localized->get_Domain(1, member.put());
    EXPECT_EQ(codes_of(member.get()), L"a=Eins ");
    composite->get_Domain(1, member.put());
    EXPECT_EQ(codes_of(member.get()), L"a=name of a ") << "the definition's own composite is unchanged";
    EXPECT_EQ(recorded(L"kind"), L"a=Eins ");
}

// A value table of two columns, String "Field" and Long "Count", in a composite domain whose
// first member is a coded-value domain.
com_ptr<IGPDataType> value_table(IGPCompositeDomain** composite)
{
    auto table = make<IGPValueTableType>(CLSID_GPValueTableType);
    auto members = make<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    auto field_codes = coded({L"a", L"b"});
    members->AddDomain(field_codes.as<IGPDomain>().get());
    members->AddDomain(nullptr);
    table->AddDataType(make<IGPDataType>(CLSID_GPString).get(), bstr(L"Field").get(), 0, field_codes.get());
    table->AddDataType(make<IGPDataType>(CLSID_GPLong).get(), bstr(L"Count").get(), 0, nullptr);
    *composite = members.detach();
    return table.as<IGPDataType>();
}

std::wstring titles_of(IGPDataType* type)
{
    com_ptr<IGPValueTableType> table = com_ptr<IGPDataType>(type).as<IGPValueTableType>();
    LONG count = 0;
    table->get_Count(&count);
    std::wstring out;
    for (LONG i = 0; i < count; ++i) {
        unique_bstr name;
        table->get_DisplayName(i, name.put());
        out += wide(name.get()) + L" ";
    }
    return out;
}

TEST_F(LocalizationTest, ValueTableColumnsGetTheirTitlesAndChoiceNames)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::wstring, std::optional<std::vector<std::wstring>>>> columns;
        const wchar_t* titles;
        const wchar_t* first_member;
    } rows[] = {
        {"equal column counts", {{L"Feld", std::vector<std::wstring>{L"Aa", L"Bb"}}, {L"", std::nullopt}},
         L"Feld Count ", L"a=Aa b=Bb "},
        {"column count mismatch", {{L"Feld", std::nullopt}}, L"Field Count ", L"a=Eins b=Zwei "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* entry = new FakeEntry(L"fields", L"Felder", std::vector<std::wstring>{L"Eins", L"Zwei"});
        entry->m_columns = row.columns;
        m_localizer.attach(new FakeLocalizer);
        m_localizer->add(entry);
        com_ptr<IGPCompositeDomain> composite;
        com_ptr<IGPDataType> type = value_table(composite.put());
        auto fields = parameter(L"fields", composite.as<IGPDomain>().get(), type.get());
        EXPECT_EQ(tool().ApplyParameterControls(array_of({fields.get()}).get()), S_OK);
        EXPECT_EQ(titles_of(type.get()), row.titles);
        com_ptr<IGPDomain> member;
        domain_of(fields.get()).as<IGPCompositeDomain>()->get_Domain(0, member.put());
        EXPECT_EQ(codes_of(member.get()), row.first_member);
    }
}

// A value-table type over a real one that refuses a chosen add, removal or column read.
class RefusingValueTable final : public runtime_test::fake_object<IGPDataType, IGPValueTableType> {
public:
    explicit RefusingValueTable(com_ptr<IGPDataType> inner) : m_type(std::move(inner)), m_table(m_type.as<IGPValueTableType>()) {}

    // IGPDataType
    STDMETHODIMP get_Name(BSTR* name) override { return m_type->get_Name(name); }
    STDMETHODIMP get_DisplayName(BSTR* name) override { return m_type->get_DisplayName(name); }
    STDMETHODIMP get_ControlCLSID(IUID** control) override { return m_type->get_ControlCLSID(control); }
    STDMETHODIMP get_FullName(IName** name) override { return m_type->get_FullName(name); }
    STDMETHODIMP ValidateValue(IGPValue* value, IGPMessage** message) override { return m_type->ValidateValue(value, message); }
    STDMETHODIMP ValidateText(BSTR text, IGPMessage** message) override { return m_type->ValidateText(text, message); }
    STDMETHODIMP get_ValueClassID(CLSID* clsid) override { return m_type->get_ValueClassID(clsid); }
    STDMETHODIMP CreateValue(BSTR text, IGPValue** value) override { return m_type->CreateValue(text, value); }
    // IGPValueTableType
    STDMETHODIMP get_Count(LONG* count) override { return m_table->get_Count(count); }
    STDMETHODIMP get_DataType(LONG index, IGPDataType** type) override
    {
        if (index == unreadable_column) {
            *type = nullptr;
            return E_FAIL;
        }
        return m_table->get_DataType(index, type);
    }
    STDMETHODIMP get_DisplayName(LONG index, BSTR* name) override { return m_table->get_DisplayName(index, name); }
    STDMETHODIMP get_ControlCLSID(LONG index, IUID** control) override { return m_table->get_ControlCLSID(index, control); }
    STDMETHODIMP AddDataType(IGPDataType* type, BSTR name, LONG width, IUnknown* extra) override
    {
        return ++adds == refused_add ? E_OUTOFMEMORY : m_table->AddDataType(type, name, width, extra);
    }
    STDMETHODIMP get_Domain(LONG index, IGPDomain** domain) override { return m_table->get_Domain(index, domain); }
    STDMETHODIMP RemoveDataType(LONG index) override
    {
        return ++removals == refused_removal ? E_FAIL : m_table->RemoveDataType(index);
    }

    // Calls counted from 1; 0 refuses none. The column index whose type cannot be read, or -1.
    int refused_add = 0;
    int refused_removal = 0;
    LONG unreadable_column = -1;
    int adds = 0;
    int removals = 0;

private:
    com_ptr<IGPDataType> m_type;
    com_ptr<IGPValueTableType> m_table;
};

// A column that cannot be read or put back leaves every column where it was, with its own
// title and domain; the localized choices of the parameter then apply as for any parameter.
TEST_F(LocalizationTest, ValueTableColumnsThatCannotBePutBackStayAsTheyWere)
{
    const struct {
        const char* name;
        int refused_add;
        int refused_removal;
        LONG unreadable_column;
        const wchar_t* titles;
        const wchar_t* first_member;
    } rows[] = {
        {"nothing refused", 0, 0, -1, L"Feld Anzahl ", L"a=Aa b=Bb "},
        {"first add refused", 1, 0, -1, L"Field Count ", L"a=Eins b=Zwei "},
        {"second add refused", 2, 0, -1, L"Field Count ", L"a=Eins b=Zwei "},
        {"first removal refused", 0, 1, -1, L"Field Count ", L"a=Eins b=Zwei "},
        {"column type unreadable", 0, 0, 1, L"Field Count ", L"a=Eins b=Zwei "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* entry = new FakeEntry(L"fields", L"Felder", std::vector<std::wstring>{L"Eins", L"Zwei"});
        entry->m_columns.emplace();
        entry->m_columns->push_back({L"Feld", std::vector<std::wstring>{L"Aa", L"Bb"}});
        entry->m_columns->push_back({L"Anzahl", std::nullopt});
        m_localizer.attach(new FakeLocalizer);
        m_localizer->add(entry);
        com_ptr<IGPCompositeDomain> composite;
        com_ptr<RefusingValueTable> table;
        table.attach(new RefusingValueTable(value_table(composite.put())));
        table->refused_add = row.refused_add;
        table->refused_removal = row.refused_removal;
        table->unreadable_column = row.unreadable_column;
        auto fields = parameter(L"fields", composite.as<IGPDomain>().get(), table.get());

        EXPECT_EQ(tool().ApplyParameterControls(array_of({fields.get()}).get()), S_OK);
        EXPECT_EQ(titles_of(table.get()), row.titles) << "every column kept, in order";
        table->unreadable_column = -1;
        std::wstring types;
        for (LONG i = 0; i < 2; ++i) {
            com_ptr<IGPDataType> type;
            ASSERT_EQ(table->get_DataType(i, type.put()), S_OK);
            unique_bstr type_name;
            type->get_Name(type_name.put());
            types += wide(type_name.get()) + L" ";
        }
        EXPECT_EQ(types, L"GPString GPLong ");
        com_ptr<IGPDomain> field_domain;
        table->get_Domain(0, field_domain.put());
        EXPECT_EQ(codes_of(field_domain.get()), L"a=name of a b=name of b ") << "the column keeps its domain";
        com_ptr<IGPDomain> member;
        domain_of(fields.get()).as<IGPCompositeDomain>()->get_Domain(0, member.put());
        EXPECT_EQ(codes_of(member.get()), row.first_member) << "failed: the choice step ran instead";
    }
}

TEST_F(LocalizationTest, OnlyExactlyGPValueTableIsAValueTable)
{
    auto* entry = new FakeEntry(L"fields", L"Felder", std::vector<std::wstring>{L"Eins"});
    entry->m_columns.emplace();
    entry->m_columns->push_back({L"Feld", std::nullopt});
    m_localizer->add(entry);
    auto type = make<IGPUnknownDataType>(CLSID_GPUnknownDataType);
    type->put_Name(bstr(L"GPVALUETABLE").get());
    auto fields = parameter(L"fields", coded({L"a"}).as<IGPDomain>().get(), type.as<IGPDataType>().get());
    EXPECT_EQ(tool().ApplyParameterControls(array_of({fields.get()}).get()), S_OK);
    EXPECT_EQ(codes_of(domain_of(fields.get()).get()), L"a=Eins ") << "the choice step ran";
}

TEST(LocalizationHelpers, FindCodedValueDomainAndIndex)
{
    com_ptr<IGPCodedValueDomain> found;
    com_ptr<IGPCompositeDomain> composite;
    LONG index = 7;
    EXPECT_EQ(FindCodedValueDomain(nullptr, found.put(), composite.put(), &index), S_FALSE);
    EXPECT_EQ(index, -1);
    auto members = make<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    members->AddDomain(make<IGPDomain>(CLSID_GPRangeDomain).get());
    members->AddDomain(coded({L"a"}).as<IGPDomain>().get());
    EXPECT_EQ(FindCodedValueDomain(members.as<IGPDomain>().get(), found.put(), composite.put(), &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(found);
    EXPECT_EQ(composite.get(), members.get());
    EXPECT_EQ(FindCodedValueDomain(nullptr, nullptr, composite.put(), &index), E_POINTER);
}

}  // namespace
