/*
 * Checks the lookups between a class id and its ProgID against an in-memory registry that each
 * test fills by hand. Each test arranges keys under HKEY_CLASSES_ROOT, calls ProgIDFromCLSID or
 * CLSIDFromProgID, then checks both the returned code and the out parameter. The two directions
 * fail with different codes: an absent or unusable ProgID is REGDB_E_CLASSNOTREG, an absent or
 * unusable class is CO_E_CLASSSTRING. A store that cannot be read gives REGDB_E_READREGDB in both.
 */
#include "platform/progid.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/com_memory.h"
#include "platform/registry_fixture.h"

namespace {

constexpr CLSID tool_class = guid_from_literal("{9A6F3A52-0C1B-4E8D-A7F0-1B2C3D4E5F60}");
constexpr const wchar_t* class_key = L"CLSID\\{9A6F3A52-0C1B-4E8D-A7F0-1B2C3D4E5F60}";
constexpr const wchar_t* progid_key = L"CLSID\\{9A6F3A52-0C1B-4E8D-A7F0-1B2C3D4E5F60}\\ProgID";

using ProgId = RegistryTest;

TEST_F(ProgId, FoundUnderTheClassKeyInTaskMemory)
{
    // The key is written with lower-case hex digits while tool_class comes from an upper-case
    // literal, so the lookup succeeds only if key names match without regard to case.
    HKEY key = create(HKEY_CLASSES_ROOT, L"CLSID\\{9a6f3a52-0c1b-4e8d-a7f0-1b2c3d4e5f60}\\ProgID");
    ASSERT_EQ(set_text(key, nullptr, L"vornGeoprocessing.GPToolName.1"), ERROR_SUCCESS);
    LPOLESTR progid = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(tool_class, &progid), S_OK);
    ASSERT_NE(progid, nullptr);
    EXPECT_STREQ(progid, L"vornGeoprocessing.GPToolName.1");
    // The string belongs to the caller and comes from the COM task allocator, so CoTaskMemFree has
    // to release it.
    CoTaskMemFree(progid);
}

TEST_F(ProgId, AbsentOrUnusableIsNotRegistered)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"no class key", [] {}},
        {"class key without ProgID", [] { create(HKEY_CLASSES_ROOT, class_key); }},
        {"ProgID key without value", [] { create(HKEY_CLASSES_ROOT, progid_key); }},
        {"empty ProgID", [] { set_text(create(HKEY_CLASSES_ROOT, progid_key), nullptr, L""); }},
        {"ProgID not a text", [] { set_dword(create(HKEY_CLASSES_ROOT, progid_key), nullptr, 1); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the reset, a key made by one row would still be there in the next and hide what
        // that row tests.
        registry_store_reset();
        row.arrange();
        // Starts from a non-null value, so the null check below proves that the failing call wrote
        // to the out parameter.
        LPOLESTR progid = reinterpret_cast<LPOLESTR>(1);
        EXPECT_EQ(ProgIDFromCLSID(tool_class, &progid), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(progid, nullptr);
    }
    EXPECT_EQ(ProgIDFromCLSID(tool_class, nullptr), E_INVALIDARG);
}

TEST_F(ProgId, ClassFoundUnderTheProgIDKey)
{
    HKEY key = create(HKEY_CLASSES_ROOT, L"vornGeoprocessing.GPToolName.1\\CLSID");
    ASSERT_EQ(set_text(key, nullptr, L"{9a6f3a52-0c1b-4e8d-a7f0-1b2c3d4e5f60}"), ERROR_SUCCESS);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(L"VORNGEOPROCESSING.GPToolName.1", &clsid), S_OK) << "ProgIDs are keys: case does not count";
    EXPECT_EQ(clsid, tool_class);
}

TEST_F(ProgId, ProgIDWithoutAUsableClassIsAnInvalidClassString)
{
    constexpr const wchar_t* clsid_key = L"Tools.Name.1\\CLSID";
    const struct {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"no ProgID key", [] {}},
        {"ProgID key without CLSID", [] { create(HKEY_CLASSES_ROOT, L"Tools.Name.1"); }},
        {"CLSID key without value", [&] { create(HKEY_CLASSES_ROOT, clsid_key); }},
        {"class text malformed", [&] { set_text(create(HKEY_CLASSES_ROOT, clsid_key), nullptr, L"9A6F3A52-0C1B-4E8D-A7F0-1B2C3D4E5F60"); }},
        {"class not a text", [&] { set_dword(create(HKEY_CLASSES_ROOT, clsid_key), nullptr, 1); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        registry_store_reset();
        row.arrange();
        // Starts from a real class id for the same reason: GUID_NULL afterwards can only come from
        // the call itself.
        CLSID clsid = tool_class;
        EXPECT_EQ(CLSIDFromProgID(L"Tools.Name.1", &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
    }
    CLSID clsid = tool_class;
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(CLSIDFromProgID(L"", &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(L"Tools.Name.1", nullptr), E_INVALIDARG);
}

TEST_F(ProgId, UnreadableStoreIsAReadFailure)
{
    temp_folder folder;
    const auto file = folder.path() / "registry.txt";
    // The text lacks the store's first line, so opening reports corruption. The lookups after it
    // must pass that on as a read failure and not claim that the class is unregistered.
    write_file(file, "not a registry\n");
    ASSERT_EQ(registry_store_open(file), ERROR_REGISTRY_CORRUPT);
    LPOLESTR progid = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(tool_class, &progid), REGDB_E_READREGDB);
    EXPECT_EQ(progid, nullptr);
    CLSID clsid = tool_class;
    EXPECT_EQ(CLSIDFromProgID(L"vornGeoprocessing.GPToolName.1", &clsid), REGDB_E_READREGDB);
    EXPECT_EQ(clsid, GUID_NULL);
}

}  // namespace
