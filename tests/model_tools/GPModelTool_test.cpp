/*
 * Drives a model tool through its interfaces and checks what it answers, whom it keeps references
 * to and when it counts as changed. The early tests replace the tool's surroundings with small
 * fakes: an outer object that counts references, a model that counts teardowns and exposes its
 * sinks, and event sinks that may throw. The later ones use a real model and a derived tool whose
 * way of making parameters is simplified, so that list handling can be checked apart from how a
 * parameter is filled. Each test makes its own tool, and several read the dirty flag right after a
 * call, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <stdexcept>
#include <string>

#include "com/ConnectionPointContainer.h"
#include "com/Unknown.h"
#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/metadata_interfaces.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/ocidl.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "vorn_toolbox/class_ids.h"

namespace {

// The owner frees the string at the end of the full expression when used as a temporary, which
// covers the one call it is passed to.
unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }
std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The created pointer comes with a reference; `attach` adopts it, so releasing the returned
// pointer is what destroys the tool.
com_ptr<GPModelTool> make_tool()
{
    GPModelTool* tool = nullptr;
    CreateGPModelTool(nullptr, nullptr, &tool);
    com_ptr<GPModelTool> held;
    held.attach(tool);
    return held;
}

// A tiny outer object that only counts references and answers nothing but IUnknown.
class CountingOuter final : public IUnknown {
public:
    // Because it refuses everything but `IUnknown`, an interface of the aggregated tool can be
    // reached only through the tool's own inner unknown.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    // Deliberately does not delete at zero, since the object lives on the stack of the test. The
    // count starts at 1 for that owner, so any other value means a reference the tool has taken
    // and not returned.
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    ULONG count = 1;
};

// A model that lists the sinks advised on its event point and counts its teardowns.
class FakeModel final : public vorn::ConnectionPointContainer, public IMdModelRun {
public:
    // The event point has to exist from the start: the tool looks for it as soon as the model is
    // handed over by `putref_Model`.
    FakeModel() : ConnectionPointContainer(nullptr) { AddConnectionPoint(uuidof<IMdModelEvents>()); }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // A null output pointer is passed on, so that the base class decides how to answer it.
        if (object != nullptr && iid == uuidof<IMdModelRun>())
            return AnswerInterface(static_cast<IMdModelRun*>(this), object);
        return ConnectionPointContainer::NonDelegatingQueryInterface(iid, object);
    }
    // Finds nothing for any name, with the output cleared, so the tool sees a model without
    // elements.
    STDMETHODIMP FindElementByName(BSTR, IMdElement** element) override
    {
        *element = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP ValidateModel(LONG, IGPEnvironmentManager*, IGPMessages**) override { return E_NOTIMPL; }
    STDMETHODIMP RunModel(ITrackCancel*, LONG, IGPEnvironmentManager*, IGPMessages*, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Teardown() override
    {
        ++teardowns;
        return S_OK;
    }
    // One teardown is expected for each time the tool lets go of the model; a higher count would
    // reveal a second disconnect.
    int teardowns = 0;
};

// Settles on the `IMdModelRun` base as the way to the model's `IUnknown`, so all callers pass the
// same pointer.
IUnknown* unk(const com_ptr<FakeModel>& model) { return static_cast<IMdModelRun*>(model.get()); }

com_ptr<FakeModel> make_model()
{
    com_ptr<FakeModel> model;
    model.attach(new FakeModel());
    return model;
}

// The number of sinks advised on the model's event point.
ULONG sinks_on(IUnknown* model)
{
    // A model without a container or without the event point also counts as 0. The tests therefore
    // look for 1 while connected before they rely on 0 afterwards.
    const auto container = com_query<IConnectionPointContainer>(model);
    if (!container)
        return 0;
    com_ptr<IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put())))
        return 0;
    com_ptr<IEnumConnections> connections;
    point->EnumConnections(connections.put());
    ULONG count = 0;
    CONNECTDATA data{};
    ULONG fetched = 0;
    while (connections && connections->Next(1, &data, &fetched) == S_OK && fetched == 1) {
        // `Next` hands out each sink with a reference of its own. Keeping it would hold the tool
        // alive and spoil the reference counts that the aggregation test compares.
        data.pUnk->Release();
        ++count;
    }
    return count;
}

// The same list of interfaces is asked twice, first of a standalone tool and then of one inside an
// outer object, because the two take their references along different paths. The second half also
// follows the tool to its end to see that it disconnects from its model.
TEST(GPModelToolTest, AnswersItsInterfacesPlainAndAggregated)
{
    const IID answered[] = {uuidof<IGPModelTool>(),
                            uuidof<IMdModelEvents>(),
                            IID_IClone,
                            uuidof<IGPModelToolImpl>(),
                            uuidof<IGPToolBackgroundImpl>(),
                            uuidof<IGPModelToolPrivateExportHelper>(),
                            uuidof<IGPTool>(),
                            uuidof<IDataset>(),
                            uuidof<IPersistStream>(),
                            IID_IConnectionPointContainer};
    {
        const auto tool = make_tool();
        ASSERT_TRUE(tool);
        for (const IID& iid : answered) {
            com_ptr<IUnknown> answer;
            EXPECT_EQ(static_cast<IGPModelTool*>(tool.get())->QueryInterface(iid, answer.put_void()), S_OK);
        }
        CLSID clsid{};
        EXPECT_EQ(tool->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_GPModelTool);
        // A null output is refused here, unlike in `get_CanRunInBackground`, where null is a valid
        // way to ask.
        EXPECT_EQ(tool->GetClassID(nullptr), E_POINTER);
        LONG kind = 0;
        EXPECT_EQ(tool->get_ToolType(&kind), S_OK);
        EXPECT_EQ(kind, 2);
        com_ptr<IUnknown> model;
        EXPECT_EQ(tool->get_Model(model.put()), S_OK);
        EXPECT_TRUE(com_query<IMdModel>(model.get()));
        com_ptr<IUnknown> diagram;
        EXPECT_EQ(tool->get_ModelDiagram(diagram.put()), S_OK);
        EXPECT_TRUE(com_query<IMdDiagram>(diagram.get()));
        // Still clean after the model and diagram were read, so neither getter marks the tool as
        // changed.
        EXPECT_EQ(tool->IsDirty(), S_FALSE);
    }
    {
        // Declared before the tool, and the tool is released explicitly below, so the outer object
        // outlives every call the tool can make to it.
        CountingOuter outer;
        GPModelTool* tool = nullptr;
        ASSERT_NE(CreateGPModelTool(nullptr, &outer, &tool), nullptr);
        // The tool never holds its outer object.
        EXPECT_EQ(outer.count, 1u);
        // The tool's own unknown does not pass calls on to the outer object. It stands for the
        // reference gained at creation, which the `Release` near the end of this block gives back.
        IUnknown* inner = tool->GetOwnUnknown();
        for (const IID& iid : answered) {
            // A raw pointer keeps the reference visible: the count must go from 1 to 2 with the
            // query and back to 1 with the explicit release, for each interface.
            void* answer = nullptr;
            ASSERT_EQ(inner->QueryInterface(iid, &answer), S_OK);
            // Every reference handed out is taken through the outer object.
            EXPECT_EQ(outer.count, 2u);
            static_cast<IUnknown*>(answer)->Release();
            EXPECT_EQ(outer.count, 1u);
        }
        // An aggregated tool listens only to a model handed over to it, and the model does not
        // hold the tool (nor its outer object).
        const auto model = make_model();
        ASSERT_EQ(tool->putref_Model(unk(model)), S_OK);
        // One sink is connected while the outer count remains 1. If the connection held a counted
        // reference, model and tool would keep each other alive and the release below would
        // destroy nothing.
        EXPECT_EQ(sinks_on(unk(model)), 1u);
        EXPECT_EQ(outer.count, 1u);
        // Gives up the last reference to the tool. Its destruction must both tear the model down
        // once and leave no sink behind, since the model is still held here and could go on firing
        // events at a dead object.
        inner->Release();
        EXPECT_EQ(model->teardowns, 1);
        EXPECT_EQ(sinks_on(unk(model)), 0u);
    }
}

TEST(GPModelToolTest, PutrefModelKeepsTheSameModelAndReconnectsToANewOne)
{
    const auto tool = make_tool();
    const auto first = make_model();
    ASSERT_EQ(tool->putref_Model(unk(first)), S_OK);
    ASSERT_EQ(sinks_on(unk(first)), 1u);
    // Handing over the first model may have set the flag; clearing it makes the next check speak
    // only of the repeated call.
    tool->ClearDirtyFlag();

    // The same object through another interface changes nothing.
    EXPECT_EQ(tool->putref_Model(static_cast<IMdModelRun*>(first.get())), S_OK);
    EXPECT_EQ(tool->IsDirty(), S_FALSE);
    EXPECT_EQ(sinks_on(unk(first)), 1u);
    // This is the telling check. A disconnect followed by a new connection would also end with one
    // sink, but it would have raised the teardown count.
    EXPECT_EQ(first->teardowns, 0);

    // A different object goes through the full exchange: the old model is torn down once and loses
    // its sink, the new one gains one, and the tool becomes dirty.
    const auto second = make_model();
    EXPECT_EQ(tool->putref_Model(unk(second)), S_OK);
    EXPECT_EQ(tool->IsDirty(), S_OK);
    EXPECT_EQ(first->teardowns, 1);
    EXPECT_EQ(sinks_on(unk(first)), 0u);
    EXPECT_EQ(sinks_on(unk(second)), 1u);
    com_ptr<IUnknown> now;
    tool->get_Model(now.put());
    // Compared through `IUnknown`, because two interface pointers to one object need not be equal.
    EXPECT_EQ(com_query<IUnknown>(now.get()).get(), com_query<IUnknown>(unk(second)).get());
}

// A failed delete is not free of effects: the tool answers `E_FAIL` and does not count as deleted,
// yet it has already torn down the model and left its event point. The tool must not be expected
// to hear that model's events afterwards.
TEST(GPModelToolTest, DeleteRefusedWithoutToolboxStillDropsTheConnection)
{
    const auto tool = make_tool();
    const auto model = make_model();
    ASSERT_EQ(tool->putref_Model(unk(model)), S_OK);
    EXPECT_EQ(tool->Delete(), E_FAIL);
    EXPECT_EQ(model->teardowns, 1);
    // Starts as true, so the check passes only if the getter writes false.
    VARIANT_BOOL deleted = VARIANT_TRUE;
    tool->get_IsDeleted(&deleted);
    EXPECT_EQ(deleted, VARIANT_FALSE);
    EXPECT_EQ(sinks_on(unk(model)), 0u);
}

// `VARIANT_TRUE` is -1, so a C-style 1 is a different value. It is accepted with `S_OK` but reads
// back as false, exactly like 0.
TEST(GPModelToolTest, OnlyMinusOneStoresRunInBackground)
{
    const struct {
        VARIANT_BOOL given;
        HRESULT query;
    } rows[] = {{VARIANT_TRUE, S_OK}, {1, S_FALSE}, {0, S_FALSE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        const auto tool = make_tool();
        EXPECT_EQ(tool->put_CanRunInBackground(row.given), S_OK);
        // With a null pointer the getter gives its answer in the result itself: `S_OK` for yes and
        // `S_FALSE` for no. Both are success codes, so `SUCCEEDED` would not tell them apart.
        EXPECT_EQ(tool->get_CanRunInBackground(nullptr), row.query);
        VARIANT_BOOL value = 0;
        EXPECT_EQ(tool->get_CanRunInBackground(&value), S_OK);
        EXPECT_EQ(value, row.query == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
        // Changing this setting does not mark the tool as changed, not even when true is stored.
        EXPECT_EQ(tool->IsDirty(), S_FALSE);
    }
}

// A sink of the tool's own event point.
class EventSink final : public vorn::Unknown, public IMdModelEvents {
public:
    explicit EventSink(bool throws) : Unknown(nullptr), m_throws(throws) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IMdModelEvents>())
            return AnswerInterface(static_cast<IMdModelEvents*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"EventSink"; }
    STDMETHODIMP OnProcessStarting(IUnknown*) override { return Count(); }
    STDMETHODIMP OnProcessEnded(IUnknown*, HRESULT) override { return Count(); }
    STDMETHODIMP OnProcessChanged(IUnknown*) override { return Count(); }
    int calls = 0;
    // Holds -1 until the first call and afterwards the rounding mode found on entry, which is how
    // a listener shows what state an earlier sink left it.
    int rounding = -1;

private:
    // The call is counted and the rounding mode noted before anything is thrown or altered, so
    // both fields are right for the throwing sink too.
    HRESULT Count()
    {
        ++calls;
        rounding = std::fegetround();
        if (m_throws) {
            // leaves the floating-point state changed, as a failing sink may
            std::fesetround(FE_UPWARD);
            std::feraiseexcept(FE_DIVBYZERO);
            throw std::runtime_error("sink failed");
        }
        return S_OK;
    }
    bool m_throws;
};

// The throwing sink is advised first, so that its exception and its altered floating-point state
// stand between the relay and the listener. The listener must still be called, and with a restored
// state.
TEST(GPModelToolTest, TheRelayDuringARunSkipsAThrowingSink)
{
    const auto tool = make_tool();
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(tool->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put()), S_OK);
    com_ptr<EventSink> thrower;
    thrower.attach(new EventSink(true));
    com_ptr<EventSink> listener;
    listener.attach(new EventSink(false));
    DWORD first = 0;
    DWORD second = 0;
    ASSERT_EQ(point->Advise(static_cast<IMdModelEvents*>(thrower.get()), &first), S_OK);
    ASSERT_EQ(point->Advise(static_cast<IMdModelEvents*>(listener.get()), &second), S_OK);

    // Outside a run nothing is relayed.
    EXPECT_EQ(tool->OnProcessStarting(nullptr), S_OK);
    // Until `SetRunning(true)` the tool accepts the event with `S_OK` but passes it to nobody.
    EXPECT_EQ(listener->calls, 0);

    tool->SetRunning(true);
    EXPECT_EQ(tool->OnProcessStarting(nullptr), S_OK);
    EXPECT_EQ(tool->OnProcessEnded(nullptr, E_FAIL), S_OK);
    // Two calls for two events: the exception from the first neither reached the caller nor
    // removed the sink, so it is asked again.
    EXPECT_EQ(thrower->calls, 2);
    EXPECT_EQ(listener->calls, 2);
    // The floating-point state is reset after the throwing sink.
    EXPECT_EQ(listener->rounding, FE_TONEAREST);
    // The caller's own state is looked at as well. The sink throws on the last event too, so the
    // rounding mode and the divide-by-zero flag must both have been restored before the tool
    // returned.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO), 0);
    // The floating-point environment belongs to the thread and not to this test, so it is put back
    // to the default in case a check above failed.
    std::fesetenv(FE_DFL_ENV);
    // A process change during a run is ignored.
    EXPECT_EQ(tool->OnProcessChanged(nullptr), S_OK);
    // The count has not moved from 2, so the change event is not passed on to the sinks either.
    EXPECT_EQ(listener->calls, 2);
    tool->SetRunning(false);
    point->Unadvise(first);
    point->Unadvise(second);
}

TEST(GPModelToolTest, ProcessChangedOutsideARunTellsTheToolbox)
{
    const auto tool = make_tool();
    com_ptr<IUnknown> variable;
    // The variable belongs to no model, which is enough here because only the answer to the
    // missing toolbox is checked.
    ASSERT_EQ(CoCreateInstance(CLSID_MdVariable, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, variable.put_void()), S_OK);
    // Without a toolbox to tell.
    EXPECT_EQ(tool->OnProcessChanged(variable.get()), E_UNEXPECTED);
    // Without an object the event has nothing to report and succeeds, although the tool still has
    // no toolbox.
    EXPECT_EQ(tool->OnProcessChanged(nullptr), S_OK);
}

// `SetPassword` answers `S_OK` even when it refuses the change, so its result proves nothing. Each
// step therefore reads the stored text back or tries a password.
TEST(GPModelToolTest, PasswordIsSetCheckedAndNeverHeldInClear)
{
    const auto tool = make_tool();
    VARIANT_BOOL match = VARIANT_FALSE;
    // A tool without a password accepts a null one as a match.
    EXPECT_EQ(tool->CheckPassword(nullptr, &match), S_OK);
    EXPECT_EQ(match, VARIANT_TRUE);

    // A non-empty old password for a tool without one changes nothing.
    EXPECT_EQ(tool->SetPassword(bstr(L"x").get(), bstr(L"Secret").get()), S_OK);
    unique_bstr text;
    EXPECT_EQ(tool->get_PasswordText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"");

    // Null is the right old password while none is set, so this call is the one that stores
    // "Secret".
    EXPECT_EQ(tool->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    text.reset();
    ASSERT_EQ(tool->get_PasswordText(text.put()), S_OK);
    const std::wstring stored = wide(text.get());
    EXPECT_FALSE(stored.empty());
    // The stored text must be there and must not contain the password as typed. Its form is
    // otherwise left open, so nothing here depends on how it is made.
    EXPECT_EQ(stored.find(L"Secret"), std::wstring::npos);

    // The comparison is exact: another case, an added blank or an empty entry all fail. A mismatch
    // is still reported with `S_OK`, with the verdict in the output value.
    const struct {
        const wchar_t* given;
        VARIANT_BOOL expected;
    } rows[] = {{L"Secret", VARIANT_TRUE}, {L"secret", VARIANT_FALSE}, {L"", VARIANT_FALSE}, {L"Secret ", VARIANT_FALSE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(row.given));
        EXPECT_EQ(tool->CheckPassword(bstr(row.given).get(), &match), S_OK);
        EXPECT_EQ(match, row.expected);
    }

    // A wrong old password answers S_OK and keeps the stored text.
    EXPECT_EQ(tool->SetPassword(bstr(L"wrong").get(), bstr(L"Other").get()), S_OK);
    text.reset();
    tool->get_PasswordText(text.put());
    // Equal to the text from before, so a refused change does not even rewrite the stored form.
    EXPECT_EQ(wide(text.get()), stored);

    // The right old password and an empty new one clear it.
    EXPECT_EQ(tool->SetPassword(bstr(L"Secret").get(), nullptr), S_OK);
    text.reset();
    tool->get_PasswordText(text.put());
    EXPECT_EQ(wide(text.get()), L"");
    EXPECT_EQ(tool->get_PasswordText(nullptr), E_POINTER);
}

// The parameter is not added to the tool's list. Setting and reading a custom domain work on the
// parameter passed in and on its name alone.
TEST(GPModelToolTest, CustomDomainListIsMadeOnceAndDroppedWithItsLastName)
{
    const auto tool = make_tool();
    com_ptr<IGPParameterEdit> edit;
    ASSERT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(), edit.put_void()),
              S_OK);
    edit->put_Name(bstr(L"p").get());
    com_ptr<IGPDomain> domain;
    ASSERT_EQ(CoCreateInstance(CLSID_GPCodedValueDomain, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDomain>(), domain.put_void()),
              S_OK);
    const auto parameter = com_query<IGPParameter>(edit.get());

    com_ptr<IStringList> names;
    EXPECT_EQ(tool->get_CustomDomainNames(names.put()), S_OK);
    // No list exists before the first custom domain. The getter succeeds with a null pointer, so
    // callers have to check the pointer before counting.
    EXPECT_FALSE(names);
    EXPECT_EQ(tool->SetCustomDomain(parameter.get(), domain.get()), S_OK);
    // The same name set a second time must not be entered again; the count below stays at 1.
    EXPECT_EQ(tool->SetCustomDomain(parameter.get(), domain.get()), S_OK);
    ASSERT_EQ(tool->get_CustomDomainNames(names.put()), S_OK);
    ASSERT_TRUE(names);
    LONG count = 0;
    names->get_Count(&count);
    EXPECT_EQ(count, 1);
    com_ptr<IGPDomain> read;
    EXPECT_EQ(tool->GetCustomDomain(parameter.get(), read.put()), S_OK);
    EXPECT_TRUE(read);

    // A null domain takes the name off the list. As it was the only one, the list itself goes away
    // and the getter gives null again, not an empty list.
    EXPECT_EQ(tool->SetCustomDomain(parameter.get(), nullptr), S_OK);
    names = nullptr;
    EXPECT_EQ(tool->get_CustomDomainNames(names.put()), S_OK);
    EXPECT_FALSE(names);
    // Neither setting nor clearing a custom domain has made the tool dirty.
    EXPECT_EQ(tool->IsDirty(), S_FALSE);
}

TEST(GPModelToolTest, ClearParametersLeavesAnEmptyListAndNoCustomDomains)
{
    const auto tool = make_tool();
    EXPECT_EQ(tool->ClearParameters(), S_OK);
    // Clearing leaves an empty array, not a null one, so later code can add to it directly.
    ASSERT_NE(tool->ParameterArray(), nullptr);
    LONG count = -1;
    tool->ParameterArray()->get_Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tool->IsDirty(), S_OK);
    com_ptr<IGPParameter> parameter;
    // An unknown name is a quiet `S_FALSE`, not an error, for looking up as well as for removing.
    EXPECT_EQ(tool->GetParameter(bstr(L"none").get(), parameter.put()), S_FALSE);
    EXPECT_EQ(tool->RemoveParameter(bstr(L"none").get()), S_FALSE);
}

// A failed creation gives an empty pointer and no test failure of its own, so the callers that use
// the result directly rely on creation having worked.
com_ptr<IGPParameterEdit> make_parameter(const wchar_t* name, const wchar_t* display_name)
{
    com_ptr<IGPParameterEdit> edit;
    CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(), edit.put_void());
    if (edit) {
        edit->put_Name(bstr(name).get());
        edit->put_DisplayName(bstr(display_name).get());
    }
    return edit;
}

// Covers how a parameter is found and what a rename touches: its name, its display name and its
// entry in the custom-domain list, each in its old position.
TEST(GPModelToolTest, LookUpByNameOrDisplayNameAndRenameKeepsPositions)
{
    const auto tool = make_tool();
    IArray* list = tool->ParameterArray();
    ASSERT_NE(list, nullptr);
    const auto first = make_parameter(L"First", L"First");
    const auto second = make_parameter(L"Two_words", L"Two words");
    list->Add(first.get());
    list->Add(second.get());
    com_ptr<IGPDomain> domain;
    ASSERT_EQ(CoCreateInstance(CLSID_GPCodedValueDomain, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDomain>(), domain.put_void()),
              S_OK);
    // The second parameter is listed first on purpose. It then sits at 0 in the custom-domain list
    // but at 1 in the parameter list, so the two position checks below cannot pass by mixing up
    // the indexes.
    tool->SetCustomDomain(com_query<IGPParameter>(second.get()).get(), domain.get());
    tool->SetCustomDomain(com_query<IGPParameter>(first.get()).get(), domain.get());

    const struct {
        const wchar_t* name;
        HRESULT expected;
        IGPParameterEdit* found;
    } rows[] = {{L"first", S_OK, first.get()},
                {L"two words", S_OK, second.get()},
                {L"Two_Words", S_OK, second.get()},
                {L"none", S_FALSE, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(row.name));
        com_ptr<IGPParameter> parameter;
        EXPECT_EQ(tool->GetParameter(bstr(row.name).get(), parameter.put()), row.expected);
        // For "none" both sides are empty and so compare equal; for the others the identity shows
        // that the listed object itself is returned.
        EXPECT_EQ(com_query<IUnknown>(parameter.get()).get(), com_query<IUnknown>(row.found).get());
    }

    // Found by its display name. The new text becomes the display name as it is, while the name
    // gets an underscore for the blank and one for the exclamation mark: "New name!" gives
    // "New_name_".
    EXPECT_EQ(tool->RenameParameter(bstr(L"Two words").get(), bstr(L"New name!").get()), S_OK);
    EXPECT_EQ(tool->IsDirty(), S_OK);
    com_ptr<IUnknown> at_one;
    list->get_Element(1, at_one.put());
    const auto renamed = com_query<IGPParameter>(at_one.get());
    ASSERT_TRUE(renamed);
    unique_bstr name;
    renamed->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"New_name_");
    unique_bstr display;
    renamed->get_DisplayName(display.put());
    EXPECT_EQ(wide(display.get()), L"New name!");
    com_ptr<IStringList> names;
    ASSERT_EQ(tool->get_CustomDomainNames(names.put()), S_OK);
    ASSERT_TRUE(names);
    unique_bstr entry;
    // Still at index 0, so the entry was replaced where it stood and not removed and appended,
    // which would have put it behind "First".
    names->get_Element(0, entry.put());
    EXPECT_EQ(wide(entry.get()), L"New_name_");
    EXPECT_EQ(tool->RenameParameter(bstr(L"gone").get(), bstr(L"x").get()), S_FALSE);

    // Removing drops the name from the custom-domain list; the other entry stays.
    EXPECT_EQ(tool->RemoveParameter(bstr(L"New_name_").get()), S_OK);
    // One of two parameters is left. The rename must have reached the lookup too, since the
    // removal uses the new name.
    LONG count = 0;
    list->get_Count(&count);
    EXPECT_EQ(count, 1);
    names = nullptr;
    tool->get_CustomDomainNames(names.put());
    ASSERT_TRUE(names);
    names->get_Count(&count);
    EXPECT_EQ(count, 1);
}

TEST(GPModelToolTest, RenameParameterRenamesItsMetadataEntry)
{
    const auto tool = make_tool();
    tool->ParameterArray()->Add(make_parameter(L"Two_words", L"Two words").get());
    // The tool is given this document and later the same pointer is read, so the rename has to
    // change the caller's document and not a private copy.
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(CoCreateInstance(CLSID_MetadataDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()),
              S_OK);
    ASSERT_EQ(com_query<IMetadataXml>(metadata.get())
                  ->put_Xml(bstr(L"<metadata><tool><parameters><param name=\"Other\"/>"
                                 L"<param name=\"two_words\"><dialogReference>kept</dialogReference></param>"
                                 L"</parameters></tool></metadata>")
                                .get()),
              S_OK);
    // The entry is spelled "two_words" while the parameter is called "Two_words", so the match has
    // to ignore case. "Other" stands before it to show that entries keep their order.
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);

    EXPECT_EQ(tool->RenameParameter(bstr(L"Two words").get(), bstr(L"New name!").get()), S_OK);
    unique_bstr xml;
    com_query<IMetadataXml>(metadata.get())->get_Xml(xml.put());
    const std::wstring text = wide(xml.get());
    const auto other = text.find(L"<param name=\"Other\"/>");
    const auto renamed = text.find(L"<param name=\"New_name_\">");
    EXPECT_NE(other, std::wstring::npos) << text::to_utf8(text);
    EXPECT_NE(renamed, std::wstring::npos) << text::to_utf8(text);
    EXPECT_LT(other, renamed);
    // The child element survives, so only the attribute was changed; a newly written entry would
    // have lost it.
    EXPECT_NE(text.find(L"<dialogReference>kept</dialogReference>"), std::wstring::npos);
    EXPECT_EQ(text.find(L"two_words"), std::wstring::npos);
}

// A model tool whose parameters are made as the variable passes will make them: the
// variable's name as both names.
class ParameterMakingTool final : public GPModelTool {
public:
    ParameterMakingTool() : GPModelTool(nullptr, nullptr) {}
    // Gives name and display name the same text without replacing reserved characters. Tests on
    // this tool can therefore expect the variable's name unchanged.
    STDMETHODIMP MakeParameter(IUnknown* variable, IGPParameter** parameter) override
    {
        *parameter = nullptr;
        unique_bstr name;
        if (const auto element = com_query<IMdElement>(variable))
            element->get_Name(name.put());
        const auto edit = make_parameter(name.get(), name.get());
        // The query adds the caller's reference before `edit` gives up its own, so the parameter
        // survives the return.
        return edit ? edit->QueryInterface(uuidof<IGPParameter>(), reinterpret_cast<void**>(parameter)) : E_FAIL;
    }

protected:
    // Replaces the refill with nothing, so these tests see the list as the edits left it.
    HRESULT RefreshParameters() override { return S_OK; }
};

// The intermediate flag of a variable mirrors the parameter list: adding its parameter clears the
// flag and removing it sets the flag again. The last step repeats the add to show that the cycle
// can start over.
TEST(GPModelToolTest, AddingAndRemovingAParameterSetsTheIntermediateFlag)
{
    com_ptr<ParameterMakingTool> tool;
    tool.attach(new ParameterMakingTool());
    com_ptr<IUnknown> model;
    tool->get_Model(model.put());
    com_ptr<IMdElement> variable;
    ASSERT_EQ(CoCreateInstance(CLSID_MdVariable, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdElement>(), variable.put_void()), S_OK);
    // Id and name are set before the element joins the model, since the tool will look it up by
    // that name.
    variable->put_ID(1);
    variable->put_Name(bstr(L"In").get());
    ASSERT_EQ(com_query<IMdModelState>(model.get())->AddElement(variable.get()), S_OK);
    const auto flags = com_query<IMdVariable>(variable.get());
    ASSERT_TRUE(flags);

    EXPECT_EQ(tool->AddParameter(bstr(L"No such variable").get()), S_OK);
    // The model is dirty from the added element; the tool's own flag is what the edits set.
    EXPECT_FALSE(tool->IsDirtyFlagSet());
    EXPECT_EQ(tool->AddParameter(bstr(L"In").get()), S_OK);
    // The lookup ignores case, so "in" is a duplicate of "In" and is turned down with `S_FALSE`.
    EXPECT_EQ(tool->AddParameter(bstr(L"in").get()), S_FALSE);
    // Starts as true so that a getter which wrote nothing could not pass for a cleared flag.
    VARIANT_BOOL intermediate = VARIANT_TRUE;
    flags->get_Intermediate(&intermediate);
    EXPECT_EQ(intermediate, VARIANT_FALSE);
    EXPECT_TRUE(tool->IsDirtyFlagSet());

    EXPECT_EQ(tool->RemoveParameter(bstr(L"In").get()), S_OK);
    flags->get_Intermediate(&intermediate);
    EXPECT_EQ(intermediate, VARIANT_TRUE);
    EXPECT_EQ(tool->AddParameter(bstr(L"In").get()), S_OK);
    flags->get_Intermediate(&intermediate);
    EXPECT_EQ(intermediate, VARIANT_FALSE);
}

com_ptr<IGPDataType> string_type()
{
    com_ptr<IGPDataType> type;
    CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(), type.put_void());
    return type;
}

// Joins the names in list order with commas, so one comparison covers content, count and order. An
// item that is no parameter shows up as an empty name.
std::wstring parameter_names(IArray* list)
{
    std::wstring names;
    LONG count = 0;
    list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> item;
        list->get_Element(i, item.put());
        unique_bstr name;
        if (const auto parameter = com_query<IGPParameter>(item.get()))
            parameter->get_Name(name.put());
        names += (i ? L"," : L"") + wide(name.get());
    }
    return names;
}

// In the tool's own model: "A" -> P1 -> "B" (derived) -> P2 -> "C" (derived), with "D" joined
// to nothing. The input parameter of P1 is optional, the one of P2 required.
struct chain {
    com_ptr<ParameterMakingTool> tool;
    com_ptr<IMdModel> model;
    com_ptr<IMdVariable> a, b, c, d;
    // Kept so that a test can change how strongly each process needs its input; the output
    // parameters are joined but not held.
    com_ptr<IMdProcessParameter> a_in, b_in;

    // Variables and processes draw on one series of ids, 1 to 6. Direction 0 joins a variable as
    // input and 1 as output. Being an output does not by itself make a variable derived here, so
    // that flag is set on "B" and "C" by hand.
    chain()
    {
        tool.attach(new ParameterMakingTool());
        com_ptr<IUnknown> held;
        tool->get_Model(held.put());
        model = com_query<IMdModel>(held.get());
        a = model_component::add_variable(model.get(), 1, L"A", string_type().get(), nullptr);
        const auto p1 = model_component::add_process(model.get(), 2, L"P1", nullptr);
        b = model_component::add_variable(model.get(), 3, L"B", string_type().get(), nullptr);
        const auto p2 = model_component::add_process(model.get(), 4, L"P2", nullptr);
        c = model_component::add_variable(model.get(), 5, L"C", string_type().get(), nullptr);
        d = model_component::add_variable(model.get(), 6, L"D", string_type().get(), nullptr);
        a_in = model_component::add_process_parameter(p1.get(), L"in", string_type().get(), 0, com_query<IGPValue>(a.get()).get());
        model_component::add_process_parameter(p1.get(), L"out", string_type().get(), 1, com_query<IGPValue>(b.get()).get());
        b_in = model_component::add_process_parameter(p2.get(), L"in", string_type().get(), 0, com_query<IGPValue>(b.get()).get());
        model_component::add_process_parameter(p2.get(), L"out", string_type().get(), 1, com_query<IGPValue>(c.get()).get());
        com_query<IGPVariable>(b.get())->put_Derived(VARIANT_TRUE);
        com_query<IGPVariable>(c.get())->put_Derived(VARIANT_TRUE);
        set_type(a_in.get(), 1);
        set_type(b_in.get(), 0);
    }

    static void set_type(IMdProcessParameter* joined, LONG type)
    {
        com_ptr<IGPParameter> parameter;
        joined->get_Parameter(parameter.put());
        com_query<IGPParameterEdit>(parameter.get())->put_ParameterType(type);
    }
};

TEST(GPModelToolTest, RebuildSkipsADerivedVariableThatFeedsAProcess)
{
    chain model;
    ASSERT_TRUE(model.a && model.b && model.c && model.d && model.a_in && model.b_in);
    // Matches no variable, so it must be gone after the rebuild; its absence shows that the list
    // is replaced and not extended.
    model.tool->ParameterArray()->Add(make_parameter(L"Old", L"Old").get());
    model.a->put_Intermediate(VARIANT_TRUE);
    EXPECT_EQ(model.tool->RebuildParameters(), S_OK);
    // "B" is derived and feeds P2, so it is an inner step and left out. "C" is derived too but
    // feeds nothing, which makes it a result of the model. "D" stays although no process uses it.
    EXPECT_EQ(parameter_names(model.tool->ParameterArray()), L"A,C,D");
    // Neither the dirty flag nor the intermediate flags are touched.
    EXPECT_FALSE(model.tool->IsDirtyFlagSet());
    VARIANT_BOOL intermediate = VARIANT_FALSE;
    model.a->get_Intermediate(&intermediate);
    // "A" was listed even though it was flagged as intermediate, and the flag stays set, in
    // contrast to `AddParameter`, which clears it.
    EXPECT_EQ(intermediate, VARIANT_TRUE);
}

TEST(GPModelToolTest, AParameterMayBeOptionalWhenNothingItFeedsRequiresIt)
{
    chain model;
    ASSERT_TRUE(model.a_in && model.b_in);
    // Puts "D" in the tool's list as an output while its variable is not derived, so that row can
    // only be refused because of the parameter's direction.
    const auto output = make_parameter(L"D", L"D");
    output->put_Direction(1);
    model.tool->ParameterArray()->Add(output.get());
    const struct {
        const wchar_t* name;
        LONG a_type;
        VARIANT_BOOL expected;
    } rows[] = {{L"A", 1, VARIANT_TRUE},   // feeds only an optional process parameter
                {L"A", 0, VARIANT_FALSE},  // feeds a required one
                {L"B", 1, VARIANT_FALSE},  // derived
                {L"C", 1, VARIANT_FALSE},  // derived, feeds nothing
                {L"D", 1, VARIANT_FALSE},  // its parameter is an output
                {L"None", 1, VARIANT_FALSE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(row.name) << " " << row.a_type);
        // Set for every row, because the previous one may have changed it. It matters only to "A";
        // the other rows are refused for reasons of their own.
        chain::set_type(model.a_in.get(), row.a_type);
        // Starts as true, so each refusal must be written by the call. An unknown name is refused
        // in the same way, with `S_OK` and false.
        VARIANT_BOOL optional = VARIANT_TRUE;
        EXPECT_EQ(model.tool->CanParameterBeOptional(bstr(row.name).get(), &optional), S_OK);
        EXPECT_EQ(optional, row.expected);
    }
    // An input that feeds nothing may be optional.
    model.tool->ParameterArray()->RemoveAll();
    // With the output parameter gone, "D" is judged by its variable alone, which is not derived
    // and feeds nothing. The seed is false this time because true is expected.
    VARIANT_BOOL optional = VARIANT_FALSE;
    EXPECT_EQ(model.tool->CanParameterBeOptional(bstr(L"D").get(), &optional), S_OK);
    EXPECT_EQ(optional, VARIANT_TRUE);
    EXPECT_EQ(model.tool->CanParameterBeOptional(bstr(L"A").get(), nullptr), E_POINTER);
}

// Entry 0 of each list belongs to parameter 0, and so on. The lists are made uneven on purpose:
// the domains hold an item that is no domain, and the categories stop after the first parameter.
TEST(GPModelToolTest, DomainsAndCategoriesAreSetByPosition)
{
    const auto tool = make_tool();
    const auto first = make_parameter(L"first", L"First");
    const auto second = make_parameter(L"second", L"Second");
    tool->ParameterArray()->Add(first.get());
    tool->ParameterArray()->Add(second.get());
    com_ptr<IGPDomain> domain;
    ASSERT_EQ(CoCreateInstance(CLSID_GPCodedValueDomain, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDomain>(), domain.put_void()),
              S_OK);
    com_ptr<IArray> domains;
    ASSERT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), domains.put_void()), S_OK);
    domains->Add(domain.get());
    domains->Add(string_type().get());  // no domain: the second keeps none
    com_ptr<IStringList> categories;
    ASSERT_EQ(CoCreateInstance(CLSID_StringList, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringList>(), categories.put_void()),
              S_OK);
    // One category for two parameters: the second has no counterpart and must end up with an empty
    // category, not with an error.
    categories->Add(bstr(L"Inputs").get());

    EXPECT_EQ(tool->SetParameterDomainsAndCategories(domains.get(), categories.get()), S_OK);
    const struct {
        IGPParameterEdit* parameter;
        bool has_domain;
        const wchar_t* category;
    } rows[] = {{first.get(), true, L"Inputs"}, {second.get(), false, L""}};
    for (const auto& row : rows) {
        const auto parameter = com_query<IGPParameter>(row.parameter);
        com_ptr<IGPDomain> read;
        EXPECT_EQ(tool->GetCustomDomain(parameter.get(), read.put()), S_OK);
        EXPECT_EQ(static_cast<bool>(read), row.has_domain);
        unique_bstr category;
        parameter->get_Category(category.put());
        EXPECT_EQ(wide(category.get()), row.category);
    }
    com_ptr<IStringList> names;
    ASSERT_EQ(tool->get_CustomDomainNames(names.put()), S_OK);
    ASSERT_TRUE(names);
    LONG count = 0;
    names->get_Count(&count);
    // Only the first parameter is listed; the item that was no domain did not leave a name behind
    // for the second.
    EXPECT_EQ(count, 1);
    // Both lists may be missing, which succeeds.
    EXPECT_EQ(tool->SetParameterDomainsAndCategories(nullptr, nullptr), S_OK);
}

TEST(GPModelToolTest, NullArgumentsAreRefused)
{
    const auto tool = make_tool();
    // Not a refusal: with no parameters there is nothing to refill, and the call succeeds on a new
    // tool.
    EXPECT_EQ(tool->UpdateParametersFromVariables(), S_OK);
    com_ptr<IGPParameter> parameter;
    EXPECT_EQ(tool->MakeParameter(nullptr, parameter.put()), E_POINTER);
    EXPECT_EQ(tool->Load(nullptr), E_POINTER);
    EXPECT_EQ(tool->Save(nullptr, TRUE), E_POINTER);
}

}  // namespace
