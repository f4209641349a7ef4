// Copying and comparing model tools.
#include <gtest/gtest.h>

#include <string>

#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace {

unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }
std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

// A tool named `name` whose model holds one variable.
com_ptr<GPModelTool> make_tool(const wchar_t* name = L"Tool")
{
    GPModelTool* made = nullptr;
    CreateGPModelTool(nullptr, nullptr, &made);
    com_ptr<GPModelTool> tool;
    tool.attach(made);
    tool->SetStoredName(name);
    com_ptr<IUnknown> model;
    tool->get_Model(model.put());
    model_component::add_variable(com_query<IMdModel>(model.get()).get(), 1, L"In", create<IGPDataType>(CLSID_GPString).get(),
                                  nullptr);
    return tool;
}

com_ptr<GPModelTool> clone_of(GPModelTool* tool)
{
    com_ptr<IClone> copy;
    EXPECT_EQ(tool->Clone(copy.put()), S_OK);
    com_ptr<GPModelTool> held;
    if (copy) {
        held.attach(static_cast<GPModelTool*>(copy.detach()));
    }
    return held;
}

VARIANT_BOOL equal(GPModelTool* a, IUnknown* b)
{
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(a->IsEqual(com_query<IClone>(b).get(), &answer), S_OK);
    return answer;
}

com_ptr<IGPParameter> parameter_named(const wchar_t* name)
{
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(name).get());
    return com_query<IGPParameter>(edit.get());
}

TEST(GPModelToolCopyTest, EqualityComparesNamesParametersPartsDomainsAndBackground)
{
    const auto source = make_tool();
    const auto same = clone_of(source.get());
    ASSERT_TRUE(same);
    EXPECT_EQ(equal(source.get(), static_cast<IGPModelTool*>(same.get())), VARIANT_TRUE);

    const struct {
        const char* name;
        void (*change)(GPModelTool* copy);
        VARIANT_BOOL expected;
    } rows[] = {
        {"names differing in case", [](GPModelTool* copy) { copy->SetStoredName(L"TOOL"); }, VARIANT_TRUE},
        {"another name", [](GPModelTool* copy) { copy->SetStoredName(L"Other"); }, VARIANT_FALSE},
        {"a custom-domain list on one side",
         [](GPModelTool* copy) {
             copy->SetCustomDomain(parameter_named(L"In").get(), create<IGPDomain>(CLSID_GPRangeDomain).get());
         },
         VARIANT_FALSE},
        {"another background", [](GPModelTool* copy) { copy->put_CanRunInBackground(VARIANT_TRUE); }, VARIANT_FALSE},
        {"another parameter list",
         [](GPModelTool* copy) { copy->ParameterArray()->Add(parameter_named(L"Extra").get()); }, VARIANT_FALSE},
        {"another model",
         [](GPModelTool* copy) {
             com_ptr<IUnknown> model;
             copy->get_Model(model.put());
             model_component::add_variable(com_query<IMdModel>(model.get()).get(), 2, L"More", nullptr, nullptr);
         },
         VARIANT_FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto copy = clone_of(source.get());
        row.change(copy.get());
        EXPECT_EQ(equal(source.get(), static_cast<IGPModelTool*>(copy.get())), row.expected);
    }
    const auto foreign = create<IUnknown>(CLSID_PropertySet);
    EXPECT_EQ(equal(source.get(), foreign.get()), VARIANT_FALSE);
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(source->IsEqual(nullptr, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    EXPECT_EQ(source->IsEqual(nullptr, nullptr), E_POINTER);

    EXPECT_EQ(source->IsIdentical(static_cast<IClone*>(source.get()), &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(source->IsIdentical(static_cast<IClone*>(same.get()), &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
}

TEST(GPModelToolCopyTest, AssigningToItselfKeepsTheModelObject)
{
    const auto tool = make_tool();
    com_ptr<IUnknown> before;
    tool->get_Model(before.put());
    EXPECT_EQ(tool->Assign(com_query<IClone>(static_cast<IGPModelTool*>(tool.get())).get()), S_OK);
    com_ptr<IUnknown> after;
    tool->get_Model(after.put());
    EXPECT_EQ(before.get(), after.get());
    // Not torn down: the model still finds its variable.
    com_ptr<IMdElement> found;
    EXPECT_EQ(com_query<IMdModelRun>(after.get())->FindElementByName(bstr(L"In").get(), found.put()), S_OK);
}

TEST(GPModelToolCopyTest, ACloneTakesTheModelsDirtAndItsOwnDomainListAndThePasswordText)
{
    const auto source = make_tool();
    source->SetStoredPasswordText(L"stored\u00e9 text");
    ASSERT_EQ(source->SetCustomDomain(parameter_named(L"In").get(), create<IGPDomain>(CLSID_GPRangeDomain).get()), S_OK);
    com_ptr<IUnknown> source_model;
    source->get_Model(source_model.put());
    ASSERT_EQ(com_query<IPersistStream>(source_model.get())->IsDirty(), S_OK);  // an element was added

    const auto copy = clone_of(source.get());
    ASSERT_TRUE(copy);
    com_ptr<IUnknown> copy_model;
    copy->get_Model(copy_model.put());
    EXPECT_NE(copy_model.get(), source_model.get());
    EXPECT_EQ(com_query<IPersistStream>(copy_model.get())->IsDirty(), S_OK);
    EXPECT_EQ(com_query<IPersistStream>(source_model.get())->IsDirty(), S_FALSE);

    unique_bstr text;
    ASSERT_EQ(copy->get_PasswordText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"stored\u00e9 text");

    // Editing the copy's domains leaves the source's list as it was; the two still compare
    // equal until then.
    EXPECT_EQ(equal(source.get(), static_cast<IGPModelTool*>(copy.get())), VARIANT_TRUE);
    ASSERT_EQ(copy->SetCustomDomain(parameter_named(L"Second").get(), create<IGPDomain>(CLSID_GPRangeDomain).get()), S_OK);
    com_ptr<IStringList> names;
    ASSERT_EQ(source->get_CustomDomainNames(names.put()), S_OK);
    LONG count = 0;
    names->get_Count(&count);
    EXPECT_EQ(count, 1);
}

}  // namespace
