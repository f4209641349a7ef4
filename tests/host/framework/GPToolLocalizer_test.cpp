// A tool's localizer as a localization file holds it: its texts and the localized entries
// of its parameters, with choice names and value-table columns, through the XML serializer.
#include "framework_fixture.h"

#include "host/framework/localizer_interfaces.h"
#include "host/framework/property_bag.h"

namespace {

using namespace framework_test;

// Fills the entry through its property bag and returns it as IFrameworkObject, not as
// IGPLocalizedParameter, so that a caller can still reach Bag() and add ChoiceNames or Columns
// before the entry joins a list.
com_ptr<IFrameworkObject> entry(const wchar_t* name, const wchar_t* display, const wchar_t* category)
{
    auto made = create<IFrameworkObject>(CLSID_GPLocalizedParameter);
    made->Bag()->set_text(L"Name", name);
    made->Bag()->set_text(L"DisplayName", display);
    made->Bag()->set_text(L"Category", category);
    return made;
}

// Joins the three texts with bars so that one comparison covers them. An empty text keeps its
// place: the column "order" without a category gives "order|Reihenfolge|". The getters' results
// are not checked, so a failing getter shows up only as a wrong text.
std::wstring texts_of(IGPLocalizedParameter* localized)
{
    unique_bstr name;
    unique_bstr display;
    unique_bstr category;
    localized->get_Name(name.put());
    localized->get_DisplayName(display.put());
    localized->get_Category(category.put());
    return text_of(name.get()) + L"|" + text_of(display.get()) + L"|" + text_of(category.get());
}

// A failed get_Element is recorded without ending the test, because a function that returns a
// value cannot use ASSERT. An item without the interface comes back as null, which the callers
// test before they use it.
com_ptr<IGPLocalizedParameter> element(IArray* list, LONG index)
{
    com_ptr<IUnknown> item;
    EXPECT_EQ(list->get_Element(index, item.put()), S_OK);
    return item.as<IGPLocalizedParameter>();
}

TEST(GPToolLocalizer, ParameterEntriesReadBackFromTheLocalizationForm)
{
    auto localizer = create<IFrameworkObject>(CLSID_GPToolLocalizer);
    localizer->Bag()->set_text(L"Name", L"Clip");
    localizer->Bag()->set_text(L"DisplayName", L"Ausschneiden");
    auto method = entry(L"method", L"Methode", L"Optionen");
    method->Bag()->texts(L"ChoiceNames") = {L"Schnell", L"Genau"};
    auto table = entry(L"fields", L"Felder", L"");
    // Columns are entries of the same class as the parameters that hold them, one level further
    // down, so the read side can use element() and texts_of() for both.
    table->Bag()->objects(L"Columns") = {entry(L"field", L"Feld", L"").as<IUnknown>(),
                                         entry(L"order", L"Reihenfolge", L"").as<IUnknown>()};
    // The order given here is the order expected after reading: "method" at index 0, "fields" at
    // index 1.
    localizer->Bag()->objects(L"Parameters") = {method.as<IUnknown>(), table.as<IUnknown>()};

    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(localizer.as<IUnknown>().get(), nullptr, nullptr, xml.put()), S_OK);
    com_ptr<IUnknown> read;
    // The object read here is built from the XML text alone, so what the checks below find in it
    // must have passed through that text.
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, read.put()), S_OK);

    com_ptr<IGPToolLocalizerParameters> parameters = read.as<IGPToolLocalizerParameters>();
    ASSERT_TRUE(parameters);
    com_ptr<IArray> list;
    ASSERT_EQ(parameters->get_ParameterList(list.put()), S_OK);
    ASSERT_TRUE(list);
    LONG count = 0;
    list->get_Count(&count);
    ASSERT_EQ(count, 2);

    auto first = element(list.get(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(texts_of(first.get()), L"method|Methode|Optionen");
    com_ptr<IStringArray> choices;
    ASSERT_EQ(first->get_ChoiceNames(choices.put()), S_OK);
    ASSERT_TRUE(choices);
    LONG choice_count = 0;
    choices->get_Count(&choice_count);
    ASSERT_EQ(choice_count, 2);
    unique_bstr second_choice;
    choices->get_Element(1, second_choice.put());
    EXPECT_EQ(text_of(second_choice.get()), L"Genau");
    // Whether an entry offers IGPLocalizedValueTable depends on its content, not on its class:
    // "method" and "fields" come from the same class identifier, but only the latter was given
    // Columns.
    EXPECT_FALSE(first.as<IGPLocalizedValueTable>()) << "no columns, no value table";

    auto second = element(list.get(), 1);
    ASSERT_TRUE(second);
    com_ptr<IStringArray> none;
    // An entry without choices answers S_OK with a null array, so a caller has to test the pointer
    // and not just the result.
    EXPECT_EQ(second->get_ChoiceNames(none.put()), S_OK);
    EXPECT_FALSE(none);
    com_ptr<IGPLocalizedValueTable> columns_of = second.as<IGPLocalizedValueTable>();
    ASSERT_TRUE(columns_of);
    com_ptr<IArray> columns;
    ASSERT_EQ(columns_of->get_Columns(columns.put()), S_OK);
    ASSERT_TRUE(columns);
    LONG column_count = 0;
    columns->get_Count(&column_count);
    ASSERT_EQ(column_count, 2);
    EXPECT_EQ(texts_of(element(columns.get(), 1).get()), L"order|Reihenfolge|");
}

TEST(GPToolLocalizer, ALocalizerWithoutEntriesListsNone)
{
    auto localizer = create<IGPToolLocalizerParameters>(CLSID_GPToolLocalizer);
    com_ptr<IArray> list;
    // No entries means success with a null list rather than an empty array, so get_Count must not
    // be called before the pointer is tested. A null out pointer is an error of its own,
    // E_POINTER.
    EXPECT_EQ(localizer->get_ParameterList(list.put()), S_OK);
    EXPECT_FALSE(list);
    EXPECT_EQ(localizer->get_ParameterList(nullptr), E_POINTER);
}

}  // namespace
