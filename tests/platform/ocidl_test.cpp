/*
 * Checks the connection-point and enumerator interfaces mostly at compile time: the identifiers,
 * the inheritance, the abstractness and the layout of CONNECTDATA. A wrong value there stops the
 * build, and the one run-time test confirms that a call through the interface pointer reaches the
 * implementing class.
 */
#include "platform/ocidl.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

static_assert(uuidof<IConnectionPointContainer>() == guid_from_literal("B196B284-BAB4-101A-B69C-00AA00341D07"));
static_assert(uuidof<IEnumConnectionPoints>() == guid_from_literal("B196B285-BAB4-101A-B69C-00AA00341D07"));
static_assert(uuidof<IConnectionPoint>() == guid_from_literal("B196B286-BAB4-101A-B69C-00AA00341D07"));
static_assert(uuidof<IEnumConnections>() == guid_from_literal("B196B287-BAB4-101A-B69C-00AA00341D07"));
static_assert(uuidof<IEnumUnknown>() == guid_from_literal("00000100-0000-0000-C000-000000000046"));
static_assert(uuidof<IEnumString>() == guid_from_literal("00000101-0000-0000-C000-000000000046"));
static_assert(IID_IConnectionPoint == uuidof<IConnectionPoint>());
static_assert(std::is_base_of_v<IUnknown, IConnectionPointContainer> && std::is_abstract_v<IConnectionPoint>);
// Two pointers wide, so 16 bytes on a 64-bit system, with no room for a hidden vtable pointer.
static_assert(std::is_standard_layout_v<CONNECTDATA> && sizeof(CONNECTDATA) == 2 * sizeof(void*));

// Overriding every method with its real signature fails to compile when one is missing or
// differs; the final class must also be instantiable.
struct Sink final : IEnumConnections {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // The object lives on the stack of the test, so no references are counted and Release must not
    // delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Next(ULONG, CONNECTDATA*, ULONG*) override { return S_FALSE; }
    STDMETHODIMP Skip(ULONG) override { return S_FALSE; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(IEnumConnections**) override { return E_NOTIMPL; }
};

TEST(Ocidl, InterfacesCarryTheirIdentifiers)
{
    Sink sink;
    IEnumConnections* as_interface = &sink;
    // Here the identifier comes from a pointer's static type; the assertions above name the
    // interface as a template argument.
    EXPECT_EQ(uuidof(as_interface), IID_IEnumConnections);
    EXPECT_EQ(as_interface->Next(1, nullptr, nullptr), S_FALSE);
}

}  // namespace
