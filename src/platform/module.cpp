/*
 * Provides the Win32 module functions on top of the ELF dynamic loader. A module handle is the
 * page-aligned base address of a mapped image, not the handle dlopen returns; lookups by name,
 * address or handle walk a fresh list of the loaded images. LoadLibraryExW and GetModuleHandleExW
 * record the loader references they take in a table keyed by that base, and FreeLibrary gives them
 * back one at a time. A mutex guards the table and is released before dlopen or dlclose runs,
 * since library constructors and destructors may call in again.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/module_internal.h"
#include "platform/text.h"

namespace platform_internal {
namespace {

// Masking works because a page size is a power of two: with pages of 0x1000, 0x7F1234 becomes
// 0x7F1000.
std::uintptr_t page_floor(std::uintptr_t address)
{
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return address & ~(page - 1);
}

}  // namespace

std::string main_program_path()
{
    std::string path(256, '\0');
    for (;;) {
        // readlink adds no terminator and cuts a long path silently. A result that fills the
        // buffer may thus be cut, so it is retried with twice the room: 256, then 512.
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

// The loader keeps the name it was given, which a relative search-path entry leaves relative.
std::string full_path(const char* name)
{
    // An absolute name is returned as it is, with any symbolic links left in place.
    if (name == nullptr || name[0] == '\0' || name[0] == '/')
        return name == nullptr ? std::string() : std::string(name);
    // Resolves against the current directory at the time of the call, and falls back to the
    // loader's name if that fails. realpath allocates its result with malloc, hence the free.
    if (char* resolved = realpath(name, nullptr)) {
        std::string path(resolved);
        std::free(resolved);
        return path;
    }
    return name;
}

// What visit_image carries from one callback to the next. `visited` also counts images that end up
// skipped, so that only the first callback is taken for the main program.
struct walk {
    std::vector<loaded_image> images;
    std::size_t visited = 0;
    bool out_of_memory = false;
};

// Called by the loader with its lock held: nothing may throw out of here.
int visit_image(dl_phdr_info* info, std::size_t, void* data) noexcept
{
    auto& state = *static_cast<walk*>(data);
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        // Program headers hold addresses relative to the load bias: bias 0x7F0000, address 0x1000
        // and size 0x2345 cover 0x7F1000 up to, but not including, 0x7F3345. The memory size is
        // used because it includes zero-filled data that the file size leaves out.
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        low = std::min(low, start);
        high = std::max(high, start + segment.p_memsz);
    }
    // The loader lists the main program first.
    const bool main_program = state.visited++ == 0;
    // No loadable segment was found, so there is no address range to record.
    if (low == UINTPTR_MAX)
        return 0;
    try {
        loaded_image image;
        image.base = page_floor(low);
        image.end = high;
        image.main_program = main_program;
        if (!main_program)
            image.path = info->dlpi_name == nullptr ? "" : info->dlpi_name;
        state.images.push_back(std::move(image));
    } catch (const std::bad_alloc&) {
        // A nonzero return ends the walk. The flag carries the failure out, so that loaded_images
        // can throw once the loader has released its lock.
        state.out_of_memory = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Returns a snapshot: another thread may load or unload images as soon as the walk ends. Paths are
// resolved after the walk because that step touches the file system and may throw, neither of
// which belongs under the loader's lock.
std::vector<loaded_image> loaded_images()
{
    walk state;
    dl_iterate_phdr(visit_image, &state);
    if (state.out_of_memory)
        throw std::bad_alloc();
    for (auto& image : state.images)
        image.path = image.main_program ? main_program_path() : full_path(image.path.c_str());
    // A member of a local is not moved implicitly on return; without the move the list would be
    // copied.
    return std::move(state.images);
}

// Matches the whole span from base to end, with end excluded, so an address in a gap between two
// segments also counts as inside.
std::optional<loaded_image> image_containing(const void* address)
{
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    for (auto& image : loaded_images()) {
        if (where >= image.base && where < image.end)
            return std::move(image);
    }
    return std::nullopt;
}

// Null stands for the main program. Any other value must equal a base exactly; an address further
// inside the image does not match.
std::optional<loaded_image> image_at(const void* base)
{
    const auto where = reinterpret_cast<std::uintptr_t>(base);
    for (auto& image : loaded_images()) {
        if (base == nullptr ? image.main_program : image.base == where)
            return std::move(image);
    }
    return std::nullopt;
}

}  // namespace platform_internal

namespace {

using platform_internal::loaded_image;

HMODULE handle_of(const loaded_image& image) { return reinterpret_cast<HMODULE>(image.base); }

// References taken through LoadLibraryW and GetModuleHandleExW: the loader's handle of each
// image and how many of its references FreeLibrary may still give back.
struct reference {
    void* handle = nullptr;
    std::size_t count = 0;
};

// Both this mutex and the table below are created on first use, so they are ready even for a call
// made during static initialisation.
std::mutex& references_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::uintptr_t, reference>& references()
{
    static std::unordered_map<std::uintptr_t, reference> table;
    return table;
}

// Keeps a loader handle that already holds one reference; on failure gives it back.
bool record_reference(std::uintptr_t base, void* handle)
{
    try {
        std::scoped_lock lock(references_mutex());
        // The same image gives the same loader handle again, so overwriting it is harmless; the
        // count records how many closes are owed.
        auto& entry = references()[base];
        entry.handle = handle;
        ++entry.count;
        return true;
    } catch (const std::bad_alloc&) {
        // The lock went out of scope before this handler runs, so destructors started by dlclose
        // can enter this layer.
        dlclose(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

// A new loader handle of an image that is already mapped, without loading anything.
void* open_loaded(const loaded_image& image)
{
    // A null name asks dlopen for the main program. On success the loader has counted one more
    // reference, which the caller must close or record.
    return dlopen(image.main_program ? nullptr : image.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::optional<loaded_image> image_by_name(LPCWSTR module_name)
{
    if (module_name == nullptr)
        return platform_internal::image_at(nullptr);
    const std::string name = text::to_utf8(module_name);
    // A name with a slash is compared with the full path, any other with the file part alone:
    // "libfoo.so" matches "/opt/x/libfoo.so", but "foo" does not. The comparison is exact, nothing
    // is appended, and the first match in loader order wins.
    const bool by_path = name.find('/') != std::string::npos;
    for (auto& image : platform_internal::loaded_images()) {
        const std::string_view path = image.path;
        const auto slash = path.rfind('/');
        const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if ((by_path ? path : file) == name)
            return std::move(image);
    }
    return std::nullopt;
}

std::string library_path(LPCWSTR file_name, DWORD flags)
{
    std::string path = text::to_utf8(file_name);
    // front() needs a non-empty name, which LoadLibraryExW ensures. For a program in /opt/app/bin,
    // "../lib/a.so" becomes /opt/app/lib/a.so; this is done on the text alone, without following
    // links.
    if ((flags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0 && path.front() != '/') {
        const std::filesystem::path program(platform_internal::main_program_path());
        return (program.parent_path() / path).lexically_normal().string();
    }
    // A bare name stays bare so that dlopen searches its library paths. A relative name with a
    // slash is made absolute, or kept as given if that fails.
    if (path.find('/') != std::string::npos && path.front() != '/') {
        std::error_code ignored;
        const auto absolute = std::filesystem::absolute(path, ignored);
        if (!absolute.empty())
            path = absolute.string();
    }
    return path;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR module_name)
{
    try {
        if (auto image = image_by_name(module_name))
            return handle_of(*image);
        SetLastError(ERROR_MOD_NOT_FOUND);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR module_name, HMODULE* module)
{
    constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    constexpr DWORD pin_unchanged = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // Pinning and leaving the count unchanged exclude each other. The output is cleared on this
    // path too, so a caller that ignores the result sees null.
    if (module == nullptr || (flags & ~known) != 0 || (flags & pin_unchanged) == pin_unchanged) {
        if (module != nullptr)
            *module = nullptr;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    try {
        // With the address flag, `module_name` is not a string but an address inside the wanted
        // image, and must not be read as text.
        const auto image = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0
            ? platform_internal::image_containing(module_name)
            : image_by_name(module_name);
        if (!image) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        if ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0) {
            // The loader keeps an image marked so mapped after its last close.
            void* pinned = image->main_program
                ? nullptr
                : dlopen(image->path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // The main program needs no pin, because it stays mapped for the life of the process.
            // For other images, null means the image was unloaded after the lookup.
            if (!image->main_program && pinned == nullptr) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return FALSE;
            }
            // The mark outlives this temporary reference, so it is closed at once and not
            // recorded; a pin leaves nothing for FreeLibrary to give back.
            if (pinned != nullptr)
                dlclose(pinned);
        } else if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
            void* handle = open_loaded(*image);
            if (handle == nullptr) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return FALSE;
            }
            // On failure record_reference has already closed the handle and set the last error.
            if (!record_reference(image->base, handle))
                return FALSE;
        }
        *module = handle_of(*image);
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size)
{
    if (file_name == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        const auto image = platform_internal::image_at(module);
        if (!image) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        const std::wstring path = text::from_utf8(image->path);
        // Strictly less, to leave room for the terminator. A 10-character path with size 10 is cut
        // to 9 characters plus terminator and returns 10, so a result equal to `size` means the
        // path was cut.
        if (path.size() < size) {
            std::copy(path.begin(), path.end(), file_name);
            file_name[path.size()] = L'\0';
            return static_cast<DWORD>(path.size());
        }
        // With size 0 the buffer may be null and nothing is written; the call returns 0 with
        // ERROR_INSUFFICIENT_BUFFER.
        if (size > 0) {
            std::copy_n(path.begin(), size - 1, file_name);
            file_name[size - 1] = L'\0';
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HMODULE LoadLibraryW(LPCWSTR file_name) { return LoadLibraryExW(file_name, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR file_name, HANDLE file, DWORD flags)
{
    // Of the accepted flags, just LOAD_LIBRARY_SEARCH_APPLICATION_DIR changes the path; the others
    // are allowed but have no effect.
    if (file_name == nullptr || file_name[0] == L'\0' || file != nullptr ||
        (flags & ~(LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                   LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        const std::string path = library_path(file_name, flags);
        // The library's constructors may call back into this layer: no lock is held here.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        link_map* map = nullptr;
        std::optional<loaded_image> image;
        // The module's base is found through its dynamic section, an address inside the mapped
        // image. The loader's own l_addr is a bias and equals the base only if the first segment
        // starts at address 0.
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
            image = platform_internal::image_containing(map->l_ld);
        if (!image) {
            // Drops the reference just taken, so a failed call does not keep the library mapped.
            dlclose(handle);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // Loading the same library twice raises its count to 2, and it then takes two FreeLibrary
        // calls to release it.
        if (!record_reference(image->base, handle))
            return nullptr;
        return handle_of(*image);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name)
{
    // A value below 64K is an ordinal on the real platform, never a readable name.
    if (reinterpret_cast<std::uintptr_t>(proc_name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    try {
        const auto image = platform_internal::image_at(module);
        if (!image) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // A temporary handle is used because the module may have come in as a dependency and have
        // no entry in the table.
        void* handle = open_loaded(*image);
        if (handle == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        void* symbol = dlsym(handle, proc_name);
        // The returned address does not keep the image mapped; the caller must hold its own
        // reference for as long as it uses the function.
        dlclose(handle);
        // dlsym also searches the image's dependencies; an export is the image's own.
        const auto where = reinterpret_cast<std::uintptr_t>(symbol);
        if (symbol == nullptr || where < image->base || where >= image->end) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(symbol);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL FreeLibrary(HMODULE module)
{
    void* handle = nullptr;
    {
        std::scoped_lock lock(references_mutex());
        auto& table = references();
        const auto found = table.find(reinterpret_cast<std::uintptr_t>(module));
        // The count drops under the lock, before the close, so two threads cannot give back the
        // same reference. The handle is copied out first because erasing destroys the entry.
        if (found != table.end()) {
            handle = found->second.handle;
            if (--found->second.count == 0)
                table.erase(found);
        }
    }
    if (handle != nullptr) {
        // Outside the lock: the library's destructors may call back into this layer.
        dlclose(handle);
        return TRUE;
    }
    try {
        // An image that is loaded but has no recorded reference, such as the main program, reports
        // success and nothing is released. Null is ruled out first because image_at would take it
        // for the main program.
        if (module != nullptr && platform_internal::image_at(module))
            return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Does nothing and reports success whatever handle is passed.
BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }
