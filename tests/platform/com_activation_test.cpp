/*
 * Drives class activation through its public calls and checks which factory answered, the HRESULT
 * and the out-pointer. A test_object carries the number of the factory that made it, so maker_of()
 * tells whether a registered class object, a provider or the registry hook served the request.
 * Registrations, providers and the hook outlive the call that sets them, so a test has to undo its
 * own or later tests would find classes they expect to be missing. Reference counts read at the
 * end of several tests show that activation gave back what it took.
 */
#include "platform/com_activation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace {

constexpr CLSID clsid_a = guid_from_literal("{6E1D7C40-2B7A-4C55-9A0E-5B1C00000001}");
constexpr CLSID clsid_b = guid_from_literal("{6E1D7C40-2B7A-4C55-9A0E-5B1C00000002}");
// No test registers a class object for this class and neither provider_a nor provider_b knows it;
// registry_hook is the one source here that answers it.
constexpr CLSID clsid_unknown = guid_from_literal("{6E1D7C40-2B7A-4C55-9A0E-5B1C000000FF}");
// Refused by the QueryInterface of both test_object and test_factory, so the same id produces
// E_NOINTERFACE from the class object and from a new instance.
constexpr IID iid_unsupported = guid_from_literal("{6E1D7C40-2B7A-4C55-9A0E-5B1C000000EE}");

// What a factory made: `maker` names the factory.
class test_object final : public IUnknown {
public:
    explicit test_object(int maker) : maker(maker) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // The out-pointer is already null here, so a refusal leaves null behind, as COM requires.
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    const int maker;

private:
    ULONG m_refs = 1;
};

// The pointer must have come from a request for IID_IUnknown on an object made by test_factory. It
// is turned back into IUnknown* first, the type QueryInterface stored, and only then cast down; a
// direct cast from void* to test_object* would skip the base-to-derived step.
int maker_of(void* object) { return static_cast<test_object*>(static_cast<IUnknown*>(object))->maker; }

// A class factory owned by the test (count starts at the test's one reference), refusing
// aggregation; when `nested` is set it activates that class first, from inside its own call.
class test_factory final : public IClassFactory {
public:
    explicit test_factory(int id, std::optional<CLSID> nested = std::nullopt) : m_id(id), m_nested(nested) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    // Unlike test_object, reaching zero deletes nothing: the factories are locals or globals of
    // the tests, and the count exists to be read through refs().
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The nested activation runs while the outer one is still waiting for this call, so
        // activation code that held a non-recursive lock around CreateInstance would hang here.
        // The inner object is dropped at the end of the block; only its success matters.
        if (m_nested) {
            com_ptr<IUnknown> inner;
            const HRESULT hr = CoCreateInstance(*m_nested, nullptr, CLSCTX_ALL, IID_IUnknown, inner.put_void());
            if (FAILED(hr))
                return hr;
        }
        // The object starts with one reference and a successful QueryInterface makes it two, so
        // the Release below leaves the caller with one. When the interface is refused, that same
        // Release takes the count from one to zero and destroys the object, so both outcomes need
        // no separate cleanup.
        auto* made = new test_object(m_id);
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

    ULONG refs() const { return m_refs; }

private:
    ULONG m_refs = 1;
    int m_id;
    std::optional<CLSID> m_nested;
};

// A registration that ends with the test.
class registration {
public:
    registration(REFCLSID clsid, IUnknown* factory, DWORD context = CLSCTX_INPROC_SERVER)
    {
        EXPECT_EQ(CoRegisterClassObject(clsid, factory, context, REGCLS_MULTIPLEUSE, &m_cookie), S_OK);
        // Zero is how revoke() recognises that there is nothing to revoke, so a real registration
        // must not get it as its cookie.
        EXPECT_NE(m_cookie, 0u);
    }
    ~registration() { revoke(); }
    void revoke()
    {
        if (m_cookie != 0) {
            // The cookie is cleared as it is used, so a test may revoke early and the destructor
            // then does nothing. Revoking twice would fail the expectation, since an unknown
            // cookie yields E_INVALIDARG.
            EXPECT_EQ(CoRevokeClassObject(std::exchange(m_cookie, 0)), S_OK);
        }
    }

private:
    DWORD m_cookie = 0;
};

// Placeholder for an out-pointer, so that a test sees it being nulled.
void* const garbage = reinterpret_cast<void*>(std::uintptr_t{0xBAD});

// The out-pointer is filled with garbage before the call, so a null afterwards proves that
// activation wrote it. The request is for IID_IUnknown, which is what maker_of() and made_object
// rely on when they cast the result.
HRESULT create(REFCLSID clsid, void*& object, DWORD context = CLSCTX_ALL, IUnknown* outer = nullptr)
{
    object = garbage;
    return CoCreateInstance(clsid, outer, context, IID_IUnknown, &object);
}

// Made by create(); the test's reference goes at scope end.
struct made_object {
    void* object = garbage;
    ~made_object()
    {
        // Garbage means no activation wrote the pointer and null means one failed; neither stands
        // for a reference to give back.
        if (object != nullptr && object != garbage)
            static_cast<IUnknown*>(object)->Release();
    }
};

TEST(ComActivation, RegisteredClassObjectIsFoundAndRevokeRemovesIt)
{
    test_factory factory(1);
    registration reg(clsid_a, &factory);
    // One reference is the test's own, the other is held by the registration until it is revoked.
    EXPECT_EQ(factory.refs(), 2u);
    {
        made_object made;
        ASSERT_EQ(create(clsid_a, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 1);

        void* class_object = garbage;
        ASSERT_EQ(CoGetClassObject(clsid_a, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &class_object), S_OK);
        // The caller gets the registered object itself, not a wrapper around it.
        EXPECT_EQ(class_object, static_cast<IClassFactory*>(&factory));
        // Gives back the reference CoGetClassObject handed out; without it the count would be 2
        // instead of 1 after the revocation below.
        static_cast<IUnknown*>(class_object)->Release();

        class_object = garbage;
        // The class is found, so the answer is the factory's own refusal of the interface and not
        // REGDB_E_CLASSNOTREG.
        EXPECT_EQ(CoGetClassObject(clsid_a, CLSCTX_ALL, nullptr, iid_unsupported, &class_object), E_NOINTERFACE);
        EXPECT_EQ(class_object, nullptr);
    }
    reg.revoke();
    // Back to the test's own reference: neither the registration nor the activations above kept
    // one.
    EXPECT_EQ(factory.refs(), 1u);
    void* object = nullptr;
    EXPECT_EQ(create(clsid_a, object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST(ComActivation, LaterRegistrationStandsInFrontUntilRevoked)
{
    test_factory first(1);
    test_factory second(2);
    registration reg_first(clsid_a, &first);
    {
        // Both registrations are for the same class, and the newer one answers with maker 2. At
        // the end of the block it is revoked and the older one, still in place, answers again with
        // maker 1.
        registration reg_second(clsid_a, &second);
        made_object made;
        ASSERT_EQ(create(clsid_a, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 2);
    }
    made_object made;
    ASSERT_EQ(create(clsid_a, made.object), S_OK);
    EXPECT_EQ(maker_of(made.object), 1);
}

// A provider is a plain function with no context argument, so the factories it hands out have to
// be globals. Their ids, 10 and 20, differ from the 1 and 2 that the tests give to registered
// factories.
test_factory provider_factory_a(10);
test_factory provider_factory_b(20);

HRESULT provider_a(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    // CLASS_E_CLASSNOTAVAILABLE means "ask the next provider"; a different failure would end the
    // lookup.
    if (clsid != clsid_b)
        return CLASS_E_CLASSNOTAVAILABLE;
    return provider_factory_a.QueryInterface(iid, object);
}

HRESULT provider_b(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    // Knows clsid_b as well as provider_a does, so the maker of a clsid_b object shows which of
    // the two was asked first.
    if (clsid != clsid_a && clsid != clsid_b)
        return CLASS_E_CLASSNOTAVAILABLE;
    return provider_factory_b.QueryInterface(iid, object);
}

HRESULT provider_denying(REFCLSID clsid, REFIID, LPVOID* object)
{
    if (clsid != clsid_a)
        return CLASS_E_CLASSNOTAVAILABLE;
    *object = garbage;  // a careless provider: the caller must still see null
    return E_ACCESSDENIED;
}

TEST(ComActivation, ProvidersAreAskedInOrderAfterClassObjects)
{
    DWORD cookie_a = 0;
    DWORD cookie_b = 0;
    ASSERT_EQ(register_class_provider(provider_a, &cookie_a), S_OK);
    ASSERT_EQ(register_class_provider(provider_b, &cookie_b), S_OK);
    EXPECT_NE(cookie_a, cookie_b);

    // Both providers know clsid_b, so the one registered first wins with 10. For clsid_a
    // provider_a passes, and provider_b supplies 20.
    const struct {
        const char* name;
        CLSID clsid;
        int maker;
    } rows[] = {
        {"first provider knows it", clsid_b, 10},
        {"first provider passes, second answers", clsid_a, 20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        made_object made;
        ASSERT_EQ(create(row.clsid, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), row.maker);
    }
    {
        // Both providers know clsid_b too, yet the registered class object answers with maker 1:
        // providers are asked only after class objects.
        test_factory registered(1);
        registration reg(clsid_b, &registered);
        made_object made;
        ASSERT_EQ(create(clsid_b, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 1);
    }

    // With provider_a gone, the same clsid_b request falls to provider_b and the maker changes
    // from 10 to 20.
    ASSERT_EQ(revoke_class_provider(cookie_a), S_OK);
    {
        made_object made;
        ASSERT_EQ(create(clsid_b, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 20);
    }
    ASSERT_EQ(revoke_class_provider(cookie_b), S_OK);
    // The cookie died with the first revocation, so using it again is an error and not a silent
    // success.
    EXPECT_EQ(revoke_class_provider(cookie_b), E_INVALIDARG);

    // Any answer but CLASS_E_CLASSNOTAVAILABLE is final, and a failure leaves null.
    DWORD cookie_denying = 0;
    // Order matters: the denying provider comes first, and provider_b behind it could serve
    // clsid_a. Getting E_ACCESSDENIED instead of an object shows that the lookup stopped at the
    // first provider.
    ASSERT_EQ(register_class_provider(provider_denying, &cookie_denying), S_OK);
    ASSERT_EQ(register_class_provider(provider_b, &cookie_b), S_OK);
    void* object = nullptr;
    EXPECT_EQ(create(clsid_a, object), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(revoke_class_provider(cookie_denying), S_OK);
    EXPECT_EQ(revoke_class_provider(cookie_b), S_OK);
    // Each successful provider answer added a reference to its factory; a count of 1 shows that
    // activation released them all.
    EXPECT_EQ(provider_factory_a.refs(), 1u);
    EXPECT_EQ(provider_factory_b.refs(), 1u);
}

// A provider that knows no class but, on its first call, revokes the provider after it and
// registers another: the lookup under way still asks the providers it started with.
DWORD g_revoked_cookie = 0;
DWORD g_added_cookie = 0;

HRESULT provider_changing_the_list(REFCLSID, REFIID, LPVOID*)
{
    // A nonzero cookie doubles as the sign that the change is still to be made. It is cleared on
    // the first call, so later lookups get just the "not mine" answer and the list is changed
    // once.
    if (g_revoked_cookie != 0) {
        EXPECT_EQ(revoke_class_provider(std::exchange(g_revoked_cookie, 0)), S_OK);
        EXPECT_EQ(register_class_provider(provider_a, &g_added_cookie), S_OK);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

TEST(ComActivation, ProvidersChangedDuringALookupServeTheNextLookup)
{
    DWORD cookie_changing = 0;
    // Must be registered before provider_b, so that it is called first and changes the list while
    // provider_b has yet to be asked.
    ASSERT_EQ(register_class_provider(provider_changing_the_list, &cookie_changing), S_OK);
    ASSERT_EQ(register_class_provider(provider_b, &g_revoked_cookie), S_OK);
    {
        // provider_b, revoked meanwhile, still answers this lookup.
        made_object made;
        ASSERT_EQ(create(clsid_b, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 20);
    }
    // Confirms that the callback really ran and revoked provider_b; otherwise the maker 20 above
    // would prove nothing.
    EXPECT_EQ(g_revoked_cookie, 0u);
    {
        // The next lookup sees the list as changed: provider_a in place of provider_b.
        made_object made;
        ASSERT_EQ(create(clsid_b, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 10);
    }
    // This cookie was filled in by the callback during the first lookup, so the test has to revoke
    // that registration as well.
    EXPECT_EQ(revoke_class_provider(g_added_cookie), S_OK);
    EXPECT_EQ(revoke_class_provider(cookie_changing), S_OK);
    EXPECT_EQ(provider_factory_a.refs(), 1u);
    EXPECT_EQ(provider_factory_b.refs(), 1u);
}

HRESULT registry_hook(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    // The hook says "not registered" for a class it does not know, where a provider would say
    // CLASS_E_CLASSNOTAVAILABLE.
    if (clsid != clsid_unknown)
        return REGDB_E_CLASSNOTREG;
    return provider_factory_b.QueryInterface(iid, object);
}

TEST(ComActivation, UnknownClassIsNotRegisteredUnlessTheRegistryHookKnowsIt)
{
    void* object = nullptr;
    EXPECT_EQ(create(clsid_unknown, object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    object = garbage;
    EXPECT_EQ(CoGetClassObject(clsid_unknown, CLSCTX_ALL, nullptr, IID_IClassFactory, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    // The previous hook is kept and put back as the last step, because the hook is shared by
    // whatever runs later in this process.
    const registry_activation_hook platform_hook = set_registry_activation_hook(registry_hook);
    EXPECT_NE(platform_hook, nullptr) << "the platform sets its own hook at load";
    {
        made_object made;
        ASSERT_EQ(create(clsid_unknown, made.object), S_OK);
        EXPECT_EQ(maker_of(made.object), 20);
    }
    object = garbage;
    EXPECT_EQ(CoCreateInstance(clsid_unknown, nullptr, CLSCTX_ALL | CLSCTX_NO_CODE_DOWNLOAD, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG)
        << "a request that may not load code never reaches the registry";
    EXPECT_EQ(object, nullptr);
    // The hook is installed but does not know clsid_a, so its own REGDB_E_CLASSNOTREG comes back
    // to the caller.
    EXPECT_EQ(create(clsid_a, object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // Setting a hook returns the one it replaces. With null in place the class that was just
    // served is unknown again.
    EXPECT_EQ(set_registry_activation_hook(nullptr), registry_hook);
    EXPECT_EQ(create(clsid_unknown, object), REGDB_E_CLASSNOTREG);
    set_registry_activation_hook(platform_hook);
}

TEST(ComActivation, OnlyInProcessContextsAreServed)
{
    test_factory factory(1);
    test_factory local_only(2);
    registration reg(clsid_a, &factory);
    // Registering for a local server alone succeeds, but the last row shows that even a CLSCTX_ALL
    // request does not find it.
    registration reg_local(clsid_b, &local_only, CLSCTX_LOCAL_SERVER);
    // A request is served when its context includes CLSCTX_INPROC_SERVER. CLSCTX_ALL and
    // CLSCTX_SERVER contain that flag, so they succeed; the local, remote and handler flags on
    // their own do not, although clsid_a is registered.
    const struct {
        const char* name;
        CLSID clsid;
        DWORD context;
        HRESULT expected;
    } rows[] = {
        {"in-process", clsid_a, CLSCTX_INPROC_SERVER, S_OK},
        {"all", clsid_a, CLSCTX_ALL, S_OK},
        {"server", clsid_a, CLSCTX_SERVER, S_OK},
        {"local only", clsid_a, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {"remote only", clsid_a, CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
        {"handler only", clsid_a, CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
        {"registered as local server only", clsid_b, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        made_object made;
        EXPECT_EQ(create(row.clsid, made.object, row.context), row.expected);
        if (FAILED(row.expected)) {
            EXPECT_EQ(made.object, nullptr);
        }
    }
}

TEST(ComActivation, FactoryResultsPassThroughWithNullOut)
{
    test_factory factory(1);
    registration reg(clsid_a, &factory);
    test_object outer(0);
    void* object = nullptr;
    // test_factory refuses a non-null outer object before it makes anything, and that code must
    // arrive unchanged.
    EXPECT_EQ(create(clsid_a, object, CLSCTX_ALL, &outer), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    object = garbage;
    // Here the factory does make an object, which then refuses the interface; the object is
    // destroyed and E_NOINTERFACE reaches the caller.
    EXPECT_EQ(CoCreateInstance(clsid_a, nullptr, CLSCTX_ALL, iid_unsupported, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(ComActivation, ClassObjectMayActivateFromInsideItsCall)
{
    test_factory inner(1);
    // Activating clsid_b makes this factory activate clsid_a from within CreateInstance. The
    // result still has maker 2, since the inner object is only a side step.
    test_factory outer(2, clsid_a);
    registration reg_inner(clsid_a, &inner);
    registration reg_outer(clsid_b, &outer);
    made_object made;
    ASSERT_EQ(create(clsid_b, made.object), S_OK);
    EXPECT_EQ(maker_of(made.object), 2);
}

TEST(ComActivation, BadArguments)
{
    test_factory factory(1);
    void* object = garbage;
    // Nothing is registered for clsid_a here, so these codes show that the arguments are checked
    // before the lookup, which would give REGDB_E_CLASSNOTREG. The two calls differ on a null
    // out-pointer: E_POINTER here, E_INVALIDARG for CoGetClassObject.
    EXPECT_EQ(CoCreateInstance(clsid_a, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(clsid_a, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr), E_INVALIDARG);
    int server_info = 0;
    EXPECT_EQ(CoGetClassObject(clsid_a, CLSCTX_ALL, &server_info, IID_IClassFactory, &object), E_INVALIDARG);
    EXPECT_EQ(object, nullptr);

    // Starts nonzero so that the failed call can be seen to reset it.
    DWORD cookie = 7;
    EXPECT_EQ(CoRegisterClassObject(clsid_a, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(CoRegisterClassObject(clsid_a, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr), E_INVALIDARG);
    // A refused registration must not keep a reference to the factory, as no cookie exists to
    // release it with.
    EXPECT_EQ(factory.refs(), 1u);
    EXPECT_EQ(CoRevokeClassObject(0), E_INVALIDARG);
    EXPECT_EQ(CoRevokeClassObject(0xFFFFFFF0), E_INVALIDARG);
    cookie = 7;
    EXPECT_EQ(register_class_provider(nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(revoke_class_provider(0), E_INVALIDARG);

    // The second call asks for a different threading model and still gets S_OK. Each successful
    // initialisation is paired with one CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    CoUninitialize();
}

}  // namespace
