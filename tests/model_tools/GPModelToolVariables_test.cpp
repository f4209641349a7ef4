// The model tool's parameters as its model's variables give them.
#include <gtest/gtest.h>

#include <string>

#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "host/model/variable_test_rules.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

// The temporary made by `bstr(x).get()` lives until the end of the full expression, so the raw
// pointer holds for the call it is passed to and no longer.
unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }
// The length comes from the BSTR's own prefix, not from a terminator, so embedded nulls survive. A
// null BSTR reads as an empty string, which is why an unset name and an empty one compare alike in
// these tests.
std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A failed activation is recorded as a test failure but does not stop the test: the caller still
// gets the pointer, which is then empty.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

com_ptr<IGPDataType> string_type() { return create<IGPDataType>(CLSID_GPString); }

com_ptr<IGPValue> text_value(const wchar_t* text)
{
    com_ptr<IGPValue> value;
    string_type()->CreateValue(bstr(text).get(), value.put());
    return value;
}

// The variant owns the string from `SysAllocString` on, so `VariantClear` frees it once
// `put_Value` has returned; nothing else here releases it.
com_ptr<IUID> control(const wchar_t* guid)
{
    auto uid = create<IUID>(CLSID_UID);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(guid);
    uid->put_Value(value);
    VariantClear(&value);
    return uid;
}

// Both a parameter without a control and a control whose value is not a string come back as empty
// text. That lets a table row write `L""` for "no control" and compare it directly.
std::wstring control_text(IGPParameter* parameter)
{
    com_ptr<IUID> uid;
    parameter->get_ControlCLSID(uid.put());
    if (!uid)
        return L"";
    VARIANT value;
    VariantInit(&value);
    uid->get_Value(&value);
    std::wstring text = value.vt == VT_BSTR ? wide(value.bstrVal) : L"";
    VariantClear(&value);
    return text;
}

// The two ids differ from each other so that a result shows which source the control came from:
// the fallback rule or the joined process parameter.
constexpr const wchar_t* fallback_control = L"{11111111-2222-3333-4444-555555555555}";
constexpr const wchar_t* process_control = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// A model tool over its own model, and the process's variable-test rules put back after.
struct model_fixture {
    com_ptr<GPModelTool> tool;
    com_ptr<IMdModel> model;

    // `CreateGPModelTool` returns a pointer that already carries a reference, so `attach` takes it
    // over without adding another. The model is the one the tool made for itself; variables added
    // to it later are therefore visible to the tool without a `putref_Model`.
    model_fixture()
    {
        GPModelTool* made = nullptr;
        CreateGPModelTool(nullptr, nullptr, &made);
        tool.attach(made);
        com_ptr<IUnknown> held;
        tool->get_Model(held.put());
        model = com_query<IMdModel>(held.get());
    }
    // Runs before the members are released. Setting empty rules also drops the callables of the
    // last test, and with them the variables and parameters their captures hold. In the table test
    // the fixture is made anew for each row, so a rule set by one row is gone before the next
    // begins.
    ~model_fixture() { model_component::set_variable_test_rules({}); }

    // Every variable starts with the text value "v", which matters to the tests that need a
    // variable holding a value. The connection and derived settings sit on other interfaces of the
    // same object, hence the two queries.
    com_ptr<IMdVariable> variable(LONG id, const wchar_t* name, LONG connection = md_connection_any, bool derived = false)
    {
        auto made = model_component::add_variable(model.get(), id, name, string_type().get(), text_value(L"v").get());
        com_query<IMdVariableConnection>(made.get())->put_ConnectionType(connection);
        com_query<IGPVariable>(made.get())->put_Derived(derived ? VARIANT_TRUE : VARIANT_FALSE);
        return made;
    }

    // A process parameter of a new process joined to `variable`.
    com_ptr<IGPParameterEdit> join(LONG process_id, IMdVariable* variable, LONG direction, LONG type)
    {
        // The number serves as the element id and as part of both names: 10 gives process "P10"
        // with parameter "p10". Variables share the model's id range, so the tests give processes
        // and variables different numbers, and a second join takes 11.
        const auto process = model_component::add_process(model.get(), process_id, L"P" + std::to_wstring(process_id), nullptr);
        const auto joined = model_component::add_process_parameter(process.get(), L"p" + std::to_wstring(process_id),
                                                                   string_type().get(), direction,
                                                                   com_query<IGPValue>(variable).get());
        // The join itself was made by passing the variable as the parameter's value above. What is
        // returned is the editable side of that process parameter, so a caller can still put a
        // control or a domain on it before the tool reads it.
        com_ptr<IGPParameter> parameter;
        joined->get_Parameter(parameter.put());
        const auto edit = com_query<IGPParameterEdit>(parameter.get());
        edit->put_ParameterType(type);
        return edit;
    }

    com_ptr<IGPParameter> make(IMdVariable* variable)
    {
        com_ptr<IGPParameter> parameter;
        EXPECT_EQ(tool->MakeParameter(variable, parameter.put()), S_OK);
        return parameter;
    }
};

// Each row prepares rules or joins first and calls `MakeParameter` afterwards, since the result is
// read from whatever the variable is joined to at that moment. As the row names tell, type 0 is
// required, 1 optional and 2 derived. The expected direction has no column of its own: it follows
// from `derived`.
TEST(GPModelToolVariablesTest, AParameterTakesItsKindFromWhatTheVariableIsJoinedTo)
{
    const struct {
        const char* name;
        // A plain function pointer is enough because the row lambdas capture nothing; all they
        // need arrives through the fixture and the variable.
        void (*build)(model_fixture& m, IMdVariable* v);
        LONG connection;
        bool derived;
        LONG type;
        const wchar_t* control;
    } rows[] = {
        {"nothing joined: required", [](model_fixture&, IMdVariable*) {}, md_connection_any, false, 0, L""},
        {"nothing joined, a fallback: optional with its control for an environment",
         [](model_fixture&, IMdVariable*) {
             model_component::variable_test_rules rules;
             rules.fallback_source = [](IGPVariable*) {
                 // A new giver is made on every call. The returned query holds its own reference,
                 // so the object outlives this local.
                 com_ptr<IGPParameterEdit> giver;
                 CoCreateInstance(CLSID_GPParameter, nullptr, 23, uuidof<IGPParameterEdit>(), giver.put_void());
                 giver->putref_ControlCLSID(control(fallback_control).get());
                 return com_query<IGPParameter>(giver.get());
             };
             model_component::set_variable_test_rules(rules);
         },
         md_connection_environment, false, 1, fallback_control},
        {"nothing joined, a fallback, no environment: no control",
         [](model_fixture&, IMdVariable*) {
             // The same fallback as in the row above, with only the connection changed. The type
             // stays optional while the control is gone, so the two results depend on different
             // conditions.
             model_component::variable_test_rules rules;
             rules.fallback_source = [](IGPVariable*) {
                 com_ptr<IGPParameterEdit> giver;
                 CoCreateInstance(CLSID_GPParameter, nullptr, 23, uuidof<IGPParameterEdit>(), giver.put_void());
                 giver->putref_ControlCLSID(control(fallback_control).get());
                 return com_query<IGPParameter>(giver.get());
             };
             model_component::set_variable_test_rules(rules);
         },
         md_connection_parameter, false, 1, L""},
        {"nothing joined, derived: optional", [](model_fixture&, IMdVariable*) {}, md_connection_any, true, 1, L""},
        {"one optional input", [](model_fixture& m, IMdVariable* v) { m.join(10, v, 0, 1); }, md_connection_any, false, 1, L""},
        {"the last one that is not optional",
         [](model_fixture& m, IMdVariable* v) {
             // The required parameter is joined first and the optional one second, and 0 is
             // expected. If the most recent join simply won, the answer would be 1.
             m.join(10, v, 0, 0);
             m.join(11, v, 0, 1);
         },
         md_connection_any, false, 0, L""},
        {"a derived output without a source stays derived", [](model_fixture& m, IMdVariable* v) { m.join(10, v, 0, 2); },
         md_connection_any, false, 2, L""},
        {"a derived output with a source counts as required",
         [](model_fixture& m, IMdVariable* v) {
             // The rule answers with a pair: the variable the value derives from and the process
             // parameter that links them. With that pair present the joined type 2 comes out as 0,
             // whereas the row before, which has no rule, keeps 2. The captures are copies, so
             // both objects stay alive after this lambda returns.
             const auto from = m.variable(20, L"From");
             const auto edit = m.join(10, v, 0, 2);
             model_component::variable_test_rules rules;
             rules.derivation_source = [from, edit](IGPVariable*) {
                 return std::make_pair(com_query<IGPVariable>(from.get()), com_query<IGPParameter>(edit.get()));
             };
             model_component::set_variable_test_rules(rules);
         },
         md_connection_any, false, 0, L""},
        {"the single joined parameter's control for a parameter connection",
         [](model_fixture& m, IMdVariable* v) { m.join(10, v, 0, 1)->putref_ControlCLSID(control(process_control).get()); },
         md_connection_parameter, false, 1, process_control},
        {"no control from two joined parameters",
         [](model_fixture& m, IMdVariable* v) {
             // The first parameter alone would give its control, as the row above shows. Adding a
             // second one without a control is enough to lose it, so the number of joins decides,
             // not how many controls were found.
             m.join(10, v, 0, 1)->putref_ControlCLSID(control(process_control).get());
             m.join(11, v, 0, 1);
         },
         md_connection_parameter, false, 1, L""},
        {"no control without a parameter connection",
         [](model_fixture& m, IMdVariable* v) { m.join(10, v, 0, 1)->putref_ControlCLSID(control(process_control).get()); },
         md_connection_any, false, 1, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model_fixture m;
        const auto v = m.variable(1, L"In", row.connection, row.derived);
        row.build(m, v.get());
        const auto parameter = m.make(v.get());
        // An assertion inside the loop leaves the whole test, so later rows are not tried once a
        // row yields no parameter.
        ASSERT_TRUE(parameter);
        // Seeded with -1 because 0 is a valid type; a getter that wrote nothing would otherwise
        // pass for "required". The direction below is seeded for the same reason.
        LONG type = -1;
        parameter->get_ParameterType(&type);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(control_text(parameter.get()), row.control);
        LONG direction = -1;
        parameter->get_Direction(&direction);
        EXPECT_EQ(direction, row.derived ? 1 : 0);
    }
}

// The blank and the hyphen each become an underscore in the name, so "My var-2" turns into
// "My_var_2", while the display name keeps the original spelling.
TEST(GPModelToolVariablesTest, ANameWithReservedCharactersKeepsTheElementNameAsDisplayName)
{
    model_fixture m;
    const auto v = m.variable(1, L"My var-2");
    const auto parameter = m.make(v.get());
    ASSERT_TRUE(parameter);
    unique_bstr name, display;
    parameter->get_Name(name.put());
    parameter->get_DisplayName(display.put());
    EXPECT_EQ(wide(name.get()), L"My_var_2");
    EXPECT_EQ(wide(display.get()), L"My var-2");
    // The parameter's value is the variable itself, as the tool helper hands it over.
    com_ptr<IGPValue> value;
    parameter->get_Value(value.put());
    EXPECT_TRUE(com_query<IGPVariable>(value.get()));
}

// Walks one parameter through three states: the domain of its process parameter, a custom one set
// on the tool, and the source's again after a clear. The pointer comparisons demand the very same
// domain object, not an equal copy.
TEST(GPModelToolVariablesTest, ACustomDomainIsKeptAcrossARefillUnlessItIsNull)
{
    model_fixture m;
    const auto v = m.variable(1, L"In", md_connection_parameter);
    const auto joined = m.join(10, v.get(), 0, 1);
    const auto source_domain = create<IGPDomain>(CLSID_GPCodedValueDomain);
    // Set before `AddParameter`, because the first check expects the new parameter to carry this
    // domain without any refill in between.
    joined->putref_Domain(source_domain.get());
    ASSERT_EQ(m.tool->AddParameter(bstr(L"In").get()), S_OK);
    com_ptr<IGPParameter> parameter;
    ASSERT_EQ(m.tool->GetParameter(bstr(L"In").get(), parameter.put()), S_OK);
    // Reads the domain afresh on each call, but from the parameter fetched once above. The later
    // checks therefore also need the refill to edit the listed parameter in place; a replaced
    // parameter would leave this one with its old domain.
    const auto domain_of = [&] {
        com_ptr<IGPDomain> domain;
        parameter->get_Domain(domain.put());
        return domain;
    };
    EXPECT_EQ(domain_of().get(), source_domain.get());

    const auto own = create<IGPDomain>(CLSID_GPRangeDomain);
    ASSERT_EQ(m.tool->SetCustomDomain(parameter.get(), own.get()), S_OK);
    EXPECT_EQ(m.tool->UpdateParametersFromVariables(), S_OK);
    EXPECT_EQ(domain_of().get(), own.get());

    // A listed name whose domain was cleared takes the source's again.
    com_query<IGPParameterEdit>(parameter.get())->putref_Domain(nullptr);
    EXPECT_EQ(m.tool->UpdateParametersFromVariables(), S_OK);
    EXPECT_EQ(domain_of().get(), source_domain.get());
}

// Two parameters go through one refill: "In" has a variable of that name, "Gone" has none. The
// first must get its variable back as value, the second must keep what it had.
TEST(GPModelToolVariablesTest, ARefillTakesTheVariablesValueAndLeavesAParameterWithoutOne)
{
    model_fixture m;
    const auto v = m.variable(1, L"In");
    ASSERT_EQ(m.tool->AddParameter(bstr(L"In").get()), S_OK);
    // Built by hand and added straight to the array, since `AddParameter` works from a variable of
    // the model and there is none called "Gone".
    com_ptr<IGPParameterEdit> orphan;
    ASSERT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, 23, uuidof<IGPParameterEdit>(), orphan.put_void()), S_OK);
    orphan->put_Name(bstr(L"Gone").get());
    orphan->put_DisplayName(bstr(L"Gone").get());
    orphan->putref_Value(text_value(L"kept").get());
    m.tool->ParameterArray()->Add(orphan.get());
    com_ptr<IGPParameter> in;
    ASSERT_EQ(m.tool->GetParameter(bstr(L"In").get(), in.put()), S_OK);
    // Replaces the variable as the value, so the refill has something to undo; without this the
    // check below would hold even if the refill did nothing.
    com_query<IGPParameterEdit>(in.get())->putref_Value(text_value(L"other").get());

    EXPECT_EQ(m.tool->UpdateParametersFromVariables(), S_OK);
    com_ptr<IGPValue> value;
    in->get_Value(value.put());
    // COM promises pointer identity only for `IUnknown`, so both sides are queried for it before
    // they are compared.
    EXPECT_EQ(com_query<IUnknown>(value.get()).get(), com_query<IUnknown>(v.get()).get());
    // Emptied so that the assertion below speaks of the second parameter's value and not of the
    // variable read a moment ago.
    value = nullptr;
    com_query<IGPParameter>(orphan.get())->get_Value(value.put());
    unique_bstr text;
    ASSERT_TRUE(value);
    value->GetAsText(text.put());
    EXPECT_EQ(wide(text.get()), L"kept");
}

TEST(GPModelToolVariablesTest, ADeletedVariableAsksForARebuildThatDropsIt)
{
    model_fixture m;
    const auto kept = m.variable(1, L"Kept");
    const auto going = m.variable(2, L"Going");
    ASSERT_EQ(m.tool->AddParameter(bstr(L"Kept").get()), S_OK);
    ASSERT_EQ(m.tool->AddParameter(bstr(L"Going").get()), S_OK);
    // The variable stays in the model under another name. The tool finds variables by name, so
    // "Going" now matches nothing, just as after a removal.
    com_query<IMdElement>(going.get())->put_Name(bstr(L"Renamed").get());

    // A process change outside a run rebuilds; the tool has no toolbox to tell.
    EXPECT_EQ(m.tool->OnProcessChanged(going.get()), E_UNEXPECTED);
    // The list is already rebuilt although the call answered an error: the rebuild comes before
    // the attempt to tell a toolbox. A count of 1 also shows that the variable was not taken in
    // under its new name.
    LONG count = 0;
    m.tool->ParameterArray()->get_Count(&count);
    ASSERT_EQ(count, 1);
    com_ptr<IGPParameter> parameter;
    EXPECT_EQ(m.tool->GetParameter(bstr(L"Kept").get(), parameter.put()), S_OK);
}

TEST(GPModelToolVariablesTest, OnlyAcceptedIntermediateVariablesAreFlagged)
{
    model_fixture m;
    const auto plain = m.variable(1, L"Plain");
    // With nothing flagged the tool answers `S_OK` and a null pointer instead of an empty
    // enumerator, so a caller must test the pointer and not only the result.
    com_ptr<IUnknown> flagged;
    EXPECT_EQ(m.tool->GetFlaggedVariables(flagged.put()), S_OK);
    EXPECT_FALSE(flagged);
    EXPECT_EQ(m.tool->UpdateFlaggedVariables(), S_OK);

    const auto middle = m.variable(2, L"Middle");
    middle->put_Intermediate(VARIANT_TRUE);
    ASSERT_EQ(m.tool->GetFlaggedVariables(flagged.put()), S_OK);
    const auto enumerator = com_query<IEnumMdVariable>(flagged.get());
    ASSERT_TRUE(enumerator);
    com_ptr<IMdVariable> first;
    ASSERT_EQ(enumerator->Next(first.put()), S_OK);
    EXPECT_EQ(com_query<IUnknown>(first.get()).get(), com_query<IUnknown>(middle.get()).get());
    // The second `Next` ends the list, which shows that "Plain" is left out and "Middle" is listed
    // once.
    EXPECT_EQ(enumerator->Next(first.put()), S_FALSE);

    // The update pass marks a flagged variable that holds a value, and nothing else.
    EXPECT_EQ(m.tool->UpdateFlaggedVariables(), S_OK);
    // The fourth output is the mark this test looks at; the others are passed as null because
    // their values are not needed.
    const auto marked = [](IMdVariable* variable) {
        VARIANT_BOOL mark = VARIANT_FALSE;
        com_query<IMdElement>(variable)->GetProperties(nullptr, nullptr, nullptr, &mark, nullptr, nullptr, nullptr);
        return mark == VARIANT_TRUE;
    };
    // "Middle" counts as holding a value because the fixture gave it "v"; it differs from "Plain"
    // only in the intermediate setting.
    EXPECT_TRUE(marked(middle.get()));
    EXPECT_FALSE(marked(plain.get()));
}

// The chain under test: the tool's "In" leads to the process parameter "in", which depends on
// "field" by name; "field" on the same process is joined to the variable "Field name", and that
// variable gives the name reported. Process-level names must not show through in the result.
TEST(GPModelToolVariablesTest, DependenciesFollowTheSourceParameterThroughTheTargetProcess)
{
    model_fixture m;
    const auto in = m.variable(1, L"In");
    const auto field = m.variable(2, L"Field name");
    // Built directly and not with `join`, which makes one process per parameter; here both
    // parameters have to sit on the same process for the dependency to resolve.
    const auto process = model_component::add_process(m.model.get(), 10, L"P", nullptr);
    const auto takes_in = model_component::add_process_parameter(process.get(), L"in", string_type().get(), 0,
                                                                 com_query<IGPValue>(in.get()).get());
    model_component::add_process_parameter(process.get(), L"field", string_type().get(), 0,
                                           com_query<IGPValue>(field.get()).get());
    com_ptr<IGPParameter> in_parameter;
    takes_in->get_Parameter(in_parameter.put());
    const auto names = create<IEnumBSTRAdd>(CLSID_EnumBSTR);
    names->Add(bstr(L"field").get());
    com_query<IGPParameterEdit>(in_parameter.get())->putref_ParameterDependencies(com_query<IEnumBSTR>(names.get()).get());

    ASSERT_EQ(m.tool->AddParameter(bstr(L"In").get()), S_OK);
    // Fetches the parameter and its list anew each time and ends every entry with a semicolon, so
    // one string checks count, order and spelling. No list at all reads as empty text.
    const auto dependencies_of = [&](const wchar_t* name) {
        com_ptr<IGPParameter> parameter;
        m.tool->GetParameter(bstr(name).get(), parameter.put());
        com_ptr<IEnumBSTR> list;
        parameter->get_ParameterDependencies(list.put());
        std::wstring all;
        unique_bstr text;
        while (list && list->Next(text.put()) == S_OK)
            all += wide(text.get()) + L";";
        return all;
    };
    // Not a parameter of the tool: the variable's name.
    EXPECT_EQ(dependencies_of(L"In"), L"Field name;");
    // A parameter of the tool: that parameter's name.
    ASSERT_EQ(m.tool->AddParameter(bstr(L"Field name").get()), S_OK);
    // Only "Field name" was added in between, yet the list of "In" now shows the underscored
    // parameter name. Dependencies therefore depend on which parameters the tool has, not only on
    // the model.
    EXPECT_EQ(dependencies_of(L"In"), L"Field_name;");
}

}  // namespace
