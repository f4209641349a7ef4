// The publisher's view of local parameters and values: copies, the data-element test, the
// one-text choice list and the coded-value domain made of it; and the package workspace of a
// field mapping.
#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "procwork_fixture.h"

namespace {

using namespace procwork_test;

// The value is made through its data type, so one helper serves each class the tests need.
com_ptr<IGPValue> value_of(REFCLSID type_class, const wchar_t* text)
{
    com_ptr<IGPDataType> type = create<IGPDataType>(type_class);
    com_ptr<IGPValue> value;
    EXPECT_EQ(type->CreateValue(bstr(text).get(), value.put()), S_OK);
    return value;
}

TEST(GPServerUtil, ParametersAndValuesAreCopiedAndNothingBecomesNothing)
{
    com_ptr<IGPParameter> local = parameter(L"in", CLSID_GPString, L"a");
    com_ptr<IGPParameter> info;
    com_ptr<IGPDomain> domain;
    // The result is a new parameter with the same text. No domain comes out because the local
    // parameter was made without one.
    ASSERT_EQ(GPServerUtil::GetParameterInfo(nullptr, nullptr, local.get(), -1, nullptr, info.put(), domain.put(), false), S_OK);
    ASSERT_TRUE(info);
    EXPECT_NE(info.get(), local.get());
    EXPECT_EQ(value_text(info.get()), L"a");
    EXPECT_FALSE(domain);
    // info still holds the copy from the call before, so the check after this one shows that no
    // old result remains when there is nothing to copy.
    EXPECT_EQ(GPServerUtil::GetParameterInfo(nullptr, nullptr, nullptr, -1, nullptr, info.put(), domain.put(), false), S_FALSE);
    EXPECT_FALSE(info);
    com_ptr<IGPParameter> made;
    // Creating a parameter from nothing is an error, whereas copying nothing above is only
    // S_FALSE.
    EXPECT_EQ(GPServerUtil::CreateParameter(nullptr, made.put()), E_INVALIDARG);

    com_ptr<IGPValue> value = value_of(CLSID_GPString, L"v");
    com_ptr<IGPValue> copy;
    ASSERT_EQ(GPServerUtil::GetInputValue(value.get(), nullptr, nullptr, copy.put()), S_OK);
    EXPECT_NE(copy.get(), value.get());
    EXPECT_EQ(GPServerUtil::GetInputValue(nullptr, nullptr, nullptr, copy.put()), S_FALSE);
    EXPECT_FALSE(copy);
    // copy is empty at this point, so a non-empty pointer afterwards is this call's work. The last
    // argument may be null.
    EXPECT_EQ(GPServerUtil::GetReturnValue(nullptr, nullptr, value.get(), 0, true, nullptr, -1, nullptr, copy.put(), nullptr), S_OK);
    EXPECT_TRUE(copy);
}

TEST(GPServerUtil, DataElementAndLayerValuesAreOfADatasetType)
{
    // The rows cover a data element, two kinds of layer or view, and two plain values as
    // counterexamples.
    const struct {
        const CLSID* type;
        bool dataset;
    } rows[] = {{&CLSID_DEFeatureClass, true}, {&CLSID_GPFeatureLayer, true}, {&CLSID_GPTableView, true},
                {&CLSID_GPString, false}, {&CLSID_GPLong, false}};
    for (const auto& row : rows) {
        com_ptr<IGPDataType> type = create<IGPDataType>(*row.type);
        com_ptr<IGPValue> value;
        // The values are created without a text, so the answer has to follow from the kind of
        // value and not from a path that exists.
        ASSERT_EQ(type->CreateValue(nullptr, value.put()), S_OK);
        EXPECT_EQ(GPServerUtil::IsDatasetType(value.get()), row.dataset);
    }
    EXPECT_FALSE(GPServerUtil::IsDatasetType(nullptr));
}

// Follows one text all the way: the value "roads" becomes a list of choices, and that list becomes
// the parameter's domain.
TEST(GPServerUtil, AChoiceListOfTheValueBecomesACodedValueDomain)
{
    com_ptr<IStringArray> choices;
    com_ptr<IGPDomain> domain;
    ASSERT_EQ(GPServerUtil::GetChoiceList(nullptr, nullptr, value_of(CLSID_GPString, L"roads").get(), choices.put(), domain.put()),
              S_OK);
    ASSERT_TRUE(choices);
    EXPECT_FALSE(domain);
    com_ptr<IGPParameter> target = parameter(L"out", CLSID_GPString, L"");
    com_ptr<IGPParameterEdit> edit = target.as<IGPParameterEdit>();
    // No ready domain is passed, so the domain is built from the choices. The list holds the
    // single text "roads", which is why one code is expected.
    ASSERT_EQ(GPServerUtil::SetParameterDomain(edit.get(), nullptr, choices.get()), S_OK);
    com_ptr<IGPDomain> set;
    target->get_Domain(set.put());
    com_ptr<IGPCodedValueDomain> coded = set.as<IGPCodedValueDomain>();
    ASSERT_TRUE(coded);
    LONG count = 0;
    coded->get_CodeCount(&count);
    EXPECT_EQ(count, 1);
    // With neither a domain nor choices the call removes the domain set before, so the same entry
    // point both sets and clears.
    EXPECT_EQ(GPServerUtil::SetParameterDomain(edit.get(), nullptr, nullptr), S_OK);
    target->get_Domain(set.put());
    EXPECT_FALSE(set);
    // An empty text offers no choice. The answer is S_FALSE, not an error, so a caller that tests
    // only for failure has to look at the list too.
    EXPECT_EQ(GPServerUtil::GetChoiceList(nullptr, nullptr, value_of(CLSID_GPString, L"").get(), choices.put(), domain.put()),
              S_FALSE);
    EXPECT_EQ(GPServerUtil::SetParameterDomain(nullptr, nullptr, nullptr), E_INVALIDARG);
}

// A field mapping that records the workspace it is given.
class recording_mapping final : public IGPFieldMapping {
public:
    // Answers for two interfaces and does not count a reference, in keeping with the fixed counts
    // below. Any other interface gives null and E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = (iid == IID_IUnknown || iid == uuidof<IGPFieldMapping>()) ? static_cast<IGPFieldMapping*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The object lives on the test's stack, so its lifetime must not depend on references. The
    // fixed numbers keep Release from ever reaching zero, and nothing here deletes the object.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Each call adds an entry, so a test can check both the text and how often it was handed over.
    STDMETHODIMP ResolvePackageWorkspace(BSTR workspace) override
    {
        given.push_back(text_of(workspace));
        return S_OK;
    }
    std::vector<std::wstring> given;
};

TEST(GPFunctionBase, AFieldMappingTakesTheEnvironmentsPackageWorkspace)
{
    recording_mapping mapping;
    com_ptr<IGPEnvironmentManager> environment = create<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    // Without the setting the call succeeds and leaves the mapping alone, rather than passing it
    // an empty workspace.
    EXPECT_EQ(GPFunctionBase::ResolveFieldMappingPackageWorkspace(&mapping, environment.get()), S_OK);
    EXPECT_TRUE(mapping.given.empty());
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(L"/package");
    ASSERT_EQ(environment->SetEnvironmentValue(bstr(L"packageWorkspace").get(), value), S_OK);
    // The local string is freed before the mapping is resolved, so the text that arrives must be
    // one the environment keeps for itself.
    VariantClear(&value);
    EXPECT_EQ(GPFunctionBase::ResolveFieldMappingPackageWorkspace(&mapping, environment.get()), S_OK);
    EXPECT_EQ(mapping.given, std::vector<std::wstring>{L"/package"});
    // A null environment is accepted too. The size stays at 1, which shows that the mapping was
    // not called again.
    EXPECT_EQ(GPFunctionBase::ResolveFieldMappingPackageWorkspace(&mapping, nullptr), S_OK);
    EXPECT_EQ(mapping.given.size(), 1u);
}

}  // namespace
