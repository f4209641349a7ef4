/*
 * Checks the Windows module calls on top of ELF shared libraries: finding handles, reading file
 * names, loading, looking up symbols, counting references and reporting errors. Results are
 * compared with what the system says independently, through dladdr and /proc/self/exe. Libraries
 * to load are copies of the system's math library, made at run time. The last error, the current
 * folder and the set of loaded modules belong to the whole process, so tests preset the error
 * before checking it and undo their own changes to the folder.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <fstream>
#include <vector>

#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "system_fixtures.h"

namespace {

namespace fs = std::filesystem;
using system_test::wide;

// Stored as the last error before a call. Finding it afterwards proves that the call left the
// error alone; finding another code proves that the call set it.
constexpr DWORD untouched = 0xC0FFEE;

// Doubles the buffer until the name fits and returns an empty string on failure. A 40-character
// path is cut at 16 and 32 characters and comes back whole at 64.
std::wstring module_file_name(HMODULE module)
{
    std::vector<wchar_t> buffer(16);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the name was cut, since a complete one leaves
        // room for its terminator.
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

// With the from-address flag the name parameter carries an address inside the module instead of a
// string. The unchanged-count flag means the handle found adds no reference, so callers must not
// free it.
HMODULE module_of(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// The address of one of the layer's own functions leads to the library that contains it.
HMODULE platform_module() { return module_of(reinterpret_cast<const void*>(&GetModuleFileNameW)); }

// Works because a handle is the address at which the module is mapped, where the ELF header lies.
// The literal is split in two because 'E' would otherwise be read as another hex digit of the
// escape.
bool starts_with_elf_header(HMODULE module) { return std::memcmp(module, "\x7F" "ELF", 4) == 0; }

// Exists for its address, which lies in the test program itself and not in a library.
void local_function() {}

TEST(Module, MainProgramHandleAndFileName)
{
    const HMODULE main = GetModuleHandleW(nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(starts_with_elf_header(main));
    EXPECT_EQ(module_of(reinterpret_cast<const void*>(&local_function)), main);

    const std::wstring name = module_file_name(nullptr);
    EXPECT_EQ(module_file_name(main), name);
    const fs::path path = text::to_utf8(name);
    EXPECT_TRUE(path.is_absolute());
    // Compares the files themselves and not the spelling of the paths; /proc/self/exe is a link to
    // the running program.
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(GetModuleHandleW(text::from_utf8(path.filename().string()).c_str()), main);
}

TEST(Module, SharedLibraryFindsItsOwnHandleAndFile)
{
    const HMODULE module = platform_module();
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module, GetModuleHandleW(nullptr));
    EXPECT_TRUE(starts_with_elf_header(module));

    // dladdr gives the load address and file without going through the layer, as an independent
    // answer to compare with.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetModuleFileNameW), &info), 0);
    EXPECT_EQ(static_cast<void*>(module), info.dli_fbase);
    const std::wstring name = module_file_name(module);
    const fs::path path = text::to_utf8(name);
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "libvorn_platform.so");
    EXPECT_TRUE(fs::equivalent(path, info.dli_fname));
    EXPECT_EQ(GetModuleHandleW(L"libvorn_platform.so"), module);
    EXPECT_EQ(GetModuleHandleW(name.c_str()), module);
    EXPECT_EQ(DisableThreadLibraryCalls(module), TRUE);
}

TEST(Module, SmallBufferGetsTheTruncatedPath)
{
    const std::wstring full = module_file_name(nullptr);
    const auto length = static_cast<DWORD>(full.size());
    // Makes sure the rows with sizes 4 and below really cut the path.
    ASSERT_GT(length, 4u);
    // With a 40-character path, size 41 returns 40 and leaves the last error alone. Size 40 also
    // returns 40 but sets the error, because the terminator took the last place. The result alone
    // thus does not tell a caller whether the name is complete without comparing it with the size.
    const struct {
        const char* name;
        DWORD size;
        DWORD result;
        DWORD error;
    } rows[] = {
        {"room for the terminator", length + 1, length, untouched},
        {"one short", length, length, ERROR_INSUFFICIENT_BUFFER},
        {"four characters", 4, 4, ERROR_INSUFFICIENT_BUFFER},
        {"terminator only", 1, 1, ERROR_INSUFFICIENT_BUFFER},
        {"no room", 0, 0, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The 8 spare characters keep buffer[row.size] inside the vector even for the largest row,
        // and the '#' filling reveals any write past the size given.
        std::vector<wchar_t> buffer(length + 8, L'#');
        SetLastError(untouched);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), row.size), row.result);
        EXPECT_EQ(GetLastError(), row.error);
        // Exactly `size` characters are written: the longest prefix that fits, then 0.
        std::wstring written(buffer.data(), row.size);
        // For size 4 and a path such as "/usr/bin" this gives "/us" and a terminator. For size 0
        // nothing may be written at all.
        std::wstring expected = row.size == 0 ? L"" : full.substr(0, row.size - 1) + L'\0';
        EXPECT_EQ(written, expected);
        EXPECT_EQ(buffer[row.size], L'#');
    }
}

TEST(Module, LoadedLibraryOnAPathLongerThan260Characters)
{
    system_test::scratch_folder scratch;
    Dl_info math{};
    // std::cos is overloaded, so the cast picks the version for double, whose address dladdr then
    // traces to the math library's file.
    const auto cosine = static_cast<double (*)(double)>(&std::cos);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &math), 0);
    // Two folders of 120 characters, because a single name of the needed length would exceed the
    // usual limit of 255 for one path component.
    const fs::path folder = scratch.path() / std::string(120, 'a') / std::string(120, 'b');
    fs::create_directories(folder);
    const fs::path copy = folder / "libmath-copy.so";
    fs::copy_file(math.dli_fname, copy);
    ASSERT_GT(copy.string().size(), 260u);

    const HMODULE module = LoadLibraryW(wide(copy).c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_TRUE(starts_with_elf_header(module));
    EXPECT_EQ(module_file_name(module), wide(copy));
    const FARPROC symbol = GetProcAddress(module, "cos");
    ASSERT_NE(symbol, nullptr);
    // The copy is a separate file and gets its own mapping, so its cos lies at a different address
    // from the one the program already uses.
    EXPECT_NE(reinterpret_cast<void*>(symbol), reinterpret_cast<void*>(cosine));
    EXPECT_EQ(module_of(reinterpret_cast<const void*>(symbol)), module);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(symbol)(0.0), 1.0);

    // A counted handle keeps the library loaded after the first reference goes.
    HMODULE counted = nullptr;
    // Without the unchanged-count flag this lookup adds a reference, so two FreeLibrary calls are
    // needed in all. The name check between them shows the library is still loaded.
    ASSERT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(symbol), &counted), TRUE);
    EXPECT_EQ(counted, module);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(module_file_name(module), wide(copy));
    EXPECT_EQ(FreeLibrary(counted), TRUE);
}

// With the application-folder flag a relative path is taken beside the program, never in the
// current directory; a pinned library stays mapped after its last FreeLibrary.
TEST(Module, ApplicationFolderSearchAndPinning)
{
    system_test::scratch_folder scratch;
    Dl_info math{};
    const auto cosine = static_cast<double (*)(double)>(&std::cos);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &math), 0);
    const fs::path beside = fs::path(text::to_utf8(module_file_name(nullptr))).parent_path();
    // The process id keeps runs at the same time from using one file name in the program's folder.
    const std::string name = "libmath-beside-" + std::to_string(::getpid()) + ".so";
    fs::copy_file(math.dli_fname, beside / name);
    fs::copy_file(math.dli_fname, scratch.path() / "libmath-here.so");
    // The current folder is shared by the whole process. It is put back before the ASSERT on the
    // module, so a failed load cannot leave later tests in the scratch folder.
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());

    // The file does exist in the current folder, so finding it with or without "./" would mean the
    // wrong folder was searched.
    EXPECT_EQ(LoadLibraryExW(L"libmath-here.so", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), nullptr);
    EXPECT_EQ(LoadLibraryExW(L"./libmath-here.so", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), nullptr);
    const HMODULE module = LoadLibraryExW(wide(fs::path(name)).c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    fs::current_path(before);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module_file_name(module), wide(beside / name));

    HMODULE pinned = nullptr;
    EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(module), &pinned),
              TRUE);
    EXPECT_EQ(pinned, module);
    HMODULE refused = nullptr;
    // Pinning and leaving the count unchanged contradict each other, so the combination is refused
    // although the library is loaded.
    EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 wide(beside / name).c_str(), &refused),
              FALSE);
    const FARPROC symbol = GetProcAddress(module, "cos");
    // This gives back the reference from loading. The symbol may still be called afterwards only
    // because the pin keeps the code mapped.
    EXPECT_EQ(FreeLibrary(module), TRUE);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(symbol)(0.0), 1.0);
    fs::remove(beside / name);
}

TEST(Module, ExportsAreLookedUpInTheModuleItself)
{
    const HMODULE own = platform_module();
    // Loading a library that is already present returns the same handle with one more reference,
    // which the FreeLibrary at the end gives back.
    const HMODULE loaded = LoadLibraryW(module_file_name(own).c_str());
    ASSERT_EQ(loaded, own);

    // The export is looked up under the symbol name dladdr reports, so the test need not know how
    // the function's name is mangled.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetTickCount), &info), 0);
    ASSERT_NE(info.dli_sname, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded, info.dli_sname)), reinterpret_cast<void*>(&GetTickCount));

    // malloc can be reached through the library's dependencies, but only the module's own exports
    // count. The ordinal row passes the number 7 where a string pointer is expected, as Windows
    // callers do to ask by ordinal, and must get the same "not found" error.
    const struct {
        const char* name;
        LPCSTR symbol;
    } missing[] = {
        {"no such symbol", "vorn_no_such_symbol"},
        {"defined only by a dependency", "malloc"},
        {"an ordinal", reinterpret_cast<LPCSTR>(std::uintptr_t{7})},
    };
    for (const auto& row : missing) {
        SCOPED_TRACE(row.name);
        SetLastError(untouched);
        EXPECT_EQ(GetProcAddress(loaded, row.symbol), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    EXPECT_EQ(FreeLibrary(loaded), TRUE);
}

TEST(Module, FailuresSetTheLastError)
{
    system_test::scratch_folder scratch;
    const fs::path not_a_library = scratch.path() / "notes.so";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load is tried.
    std::ofstream(not_a_library) << "not a shared library\n";
    // Kept in named strings because the table below holds bare pointers into them.
    const std::wstring missing = wide(scratch.path() / "missing.so");
    const std::wstring text_file = wide(not_a_library);

    // The text file appears with three different flags. The accepted ones get as far as loading
    // and fail with "module not found", while the unknown flag is reported as an invalid
    // parameter.
    const struct {
        const char* name;
        LPCWSTR file;
        DWORD flags;
        DWORD error;
    } loads[] = {
        {"missing file", missing.c_str(), 0, ERROR_MOD_NOT_FOUND},
        {"not a library", text_file.c_str(), LOAD_WITH_ALTERED_SEARCH_PATH, ERROR_MOD_NOT_FOUND},
        {"empty name", L"", 0, ERROR_INVALID_PARAMETER},
        {"search-folder flag accepted", text_file.c_str(), LOAD_LIBRARY_SEARCH_APPLICATION_DIR, ERROR_MOD_NOT_FOUND},
        {"unknown flag", text_file.c_str(), 0x2, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : loads) {
        SCOPED_TRACE(row.name);
        SetLastError(untouched);
        EXPECT_EQ(LoadLibraryExW(row.file, nullptr, row.flags), nullptr);
        EXPECT_EQ(GetLastError(), row.error);
    }

    // An address on the stack belongs to no loaded module, so it stands for a handle that is
    // well-formed but wrong.
    int on_the_stack = 0;
    const auto bogus = reinterpret_cast<HMODULE>(&on_the_stack);
    HMODULE module = reinterpret_cast<HMODULE>(&on_the_stack);
    SetLastError(untouched);
    EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&on_the_stack), &module),
              FALSE);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetModuleHandleExW(0x80, nullptr, &module), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetModuleHandleW(L"libvorn-not-loaded.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    wchar_t buffer[16];
    // The file name and symbol lookups report a bad handle as "module not found", whereas
    // FreeLibrary reports it as an invalid handle.
    EXPECT_EQ(GetModuleFileNameW(bogus, buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(bogus, "malloc"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(bogus), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
