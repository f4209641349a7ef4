/*
 * Drives CoCreateInstance for a class known only to the registry and checks the error for each way
 * a registration can fail to yield a class object. The tests write an InprocServer32 path with
 * register_server, then call activate, which also checks that the out pointer was cleared. No case
 * here ends in a created object, so activate suits failing requests only. The remaining tests
 * cover the installed hook, the release of a useless module, the flag that forbids loading, and a
 * null out pointer.
 */
#include "platform/registry_activation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com_activation.h"
#include "platform/module.h"
#include "platform/registry_fixture.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

constexpr CLSID clsid_registered = guid_from_literal("5313AD55-D004-4ABB-96F9-ABD3D943434D");
constexpr wchar_t class_key[] = L"CLSID\\{5313AD55-D004-4ABB-96F9-ABD3D943434D}";
constexpr wchar_t server_key[] = L"CLSID\\{5313AD55-D004-4ABB-96F9-ABD3D943434D}\\InprocServer32";

// A recognisable non-null start value for out pointers, never dereferenced. If a failing call
// leaves it in place, the null check in activate fails.
void* const garbage = reinterpret_cast<void*>(std::uintptr_t{0xBAD});

std::wstring platform_library_path()
{
    HMODULE module = nullptr;
    // Finds the module that contains registry_activation from the function's address. The
    // reference count stays unchanged, so there is no handle to free afterwards.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&registry_activation), &module);
    std::vector<wchar_t> buffer(4096);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the path was cut off, and 0 means the call failed.
    // Both give an empty string instead of a partial path.
    return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

class RegistryActivation : public RegistryTest {
public:
    // Creates the class through the class table, whose last resort is the registry.
    static HRESULT activate(DWORD context = CLSCTX_ALL)
    {
        void* object = garbage;
        const HRESULT hr = CoCreateInstance(clsid_registered, nullptr, context, IID_IUnknown, &object);
        EXPECT_EQ(object, nullptr);
        return hr;
    }

    static void register_server(const std::wstring& path)
    {
        ASSERT_EQ(set_text(create(HKEY_CLASSES_ROOT, server_key), nullptr, path), ERROR_SUCCESS);
    }

protected:
    temp_folder m_folder;
};

TEST_F(RegistryActivation, ThePlatformSetsTheHookAtLoad)
{
    // Setting a hook returns the previous one, which is how the test reads it. It must be put
    // back, since the hook is process-wide and later tests activate through it.
    const registry_activation_hook installed = set_registry_activation_hook(nullptr);
    EXPECT_EQ(installed, &registry_activation);
    set_registry_activation_hook(installed);
}

TEST_F(RegistryActivation, RegistrationsThatGiveNoClassObject)
{
    const fs::path not_a_library = m_folder.path() / "plain-text.so";
    write_file(not_a_library, "not a library");
    // The lambdas capture nothing so that they convert to plain function pointers, which is why
    // the folder is handed in as an argument.
    const struct {
        const char* name;
        void (*arrange)(const fs::path& folder);
        HRESULT expected;
    } rows[] = {
        {"no class key", [](const fs::path&) {}, REGDB_E_CLASSNOTREG},
        {"no InprocServer32", [](const fs::path&) { create(HKEY_CLASSES_ROOT, class_key); },
         REGDB_E_CLASSNOTREG},
        {"empty path", [](const fs::path&) { register_server(L""); }, REGDB_E_CLASSNOTREG},
        {"not text",
         [](const fs::path&) { set_dword(create(HKEY_CLASSES_ROOT, server_key), nullptr, 7); },
         REGDB_E_CLASSNOTREG},
        {"longer than any path",
         [](const fs::path&) { register_server(L"/" + std::wstring(40000, L'a')); },
         REGDB_E_CLASSNOTREG},
        {"missing file",
         [](const fs::path& folder) { register_server(text::from_utf8((folder / "gone.so").string())); },
         CO_E_DLLNOTFOUND},
        {"not a library",
         [](const fs::path& folder) { register_server(text::from_utf8((folder / "plain-text.so").string())); },
         CO_E_DLLNOTFOUND},
        {"no DllGetClassObject", [](const fs::path&) { register_server(platform_library_path()); },
         CO_E_ERRORINDLL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the previous row's registration, so that "no class key" and "no InprocServer32"
        // mean what they say in any row order.
        registry_store_reset();
        row.arrange(m_folder.path());
        EXPECT_EQ(activate(), row.expected);
    }
}

TEST_F(RegistryActivation, AModuleThatServesNothingIsGivenBack)
{
    Dl_info math{};
    // std::cos is overloaded, and the cast selects the double version so that there is one address
    // to look up.
    const auto cosine = static_cast<double (*)(double)>(&std::cos);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &math), 0);
    const fs::path copy = m_folder.path() / "libmath-copy.so";
    // The copy has a path of its own, so it is not the math library the process already holds. A
    // module handle found under that path after the activation would mean that the failed attempt
    // kept the copy loaded.
    fs::copy_file(math.dli_fname, copy);
    const std::wstring path = text::from_utf8(copy.string());
    register_server(path);
    EXPECT_EQ(activate(), CO_E_ERRORINDLL);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST_F(RegistryActivation, StoredDataNeverLoadsAModule)
{
    // Both requests below use this one registration, so only the CLSCTX_NO_CODE_DOWNLOAD flag can
    // account for the different results.
    register_server(platform_library_path());
    EXPECT_EQ(activate(CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(activate(CLSCTX_INPROC_SERVER), CO_E_ERRORINDLL) << "while an ordinary request reaches the module";
}

TEST_F(RegistryActivation, UnreadableStoreIsAReadFailure)
{
    const fs::path file = m_folder.path() / "registry.txt";
    write_file(file, "not a store");
    ASSERT_EQ(registry_store_open(file), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(activate(), REGDB_E_READREGDB);
}

TEST_F(RegistryActivation, NullOutPointer)
{
    // Calls the hook directly, because the null pointer is to reach this function and not be
    // handled by CoCreateInstance first.
    EXPECT_EQ(registry_activation(clsid_registered, IID_IUnknown, nullptr), E_INVALIDARG);
}

}  // namespace
