/*
 * Turns a data type name into a framework object through a process-wide map, filled on first use
 * from the cache file when that is usable and otherwise by asking the framework. create_datatype
 * loads the map if needed, resolves the entry of the name once under the mutex, and makes the
 * object after the lock is given back. The build runs through several sources that add by
 * add_entry, where the first to give a name wins. The internal functions do the same work on a
 * caller's map, folder and host, or redirect the process map, which empties it.
 */
#include "toolbox_format/parameters/datatype_registry.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <vector>

#include "host/framework/framework.h"
#include "platform/com_activation.h"
#include "platform/format.h"
#include "platform/text.h"
#include "runtime_support/exit_callbacks.h"
#include "runtime_support/outside_objects.h"
#include "runtime_support/runtime_folders.h"
#include "toolbox_format/parameters/datatype_registry_internal.h"
#include "toolbox_format/parameters/parameters_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"

namespace lib_utbx {

namespace {

namespace fs = std::filesystem;
using namespace parameters_detail;

// The numbers the cache file is named after: this library's build and version.
constexpr unsigned build_number = 32739;
constexpr unsigned version_major = 2;
constexpr unsigned version_minor = 9;
constexpr unsigned version_revision = 12;

// The classes the registry's entries name are made only from the class table
// (stored_class_context); the ones this code names itself with the context of every other
// creation.

constexpr std::array multi_type_factories = {
    guid_from_literal("E001DEFC-E935-4000-8B3B-CE497A5BD87C"),
    guid_from_literal("26F24DDD-E11A-4E0F-B2DF-F55B5298E2C5"),
    guid_from_literal("360DF017-4661-4B9B-BA77-BBEEB76D5F26"),
};

struct fixed_type {
    const wchar_t* name;
    CLSID clsid;
};

// Added last, so an entry here counts only when neither the host nor a multi-type factory gave its
// name.
constexpr fixed_type fixed_types[] = {
    {L"FMESourceDatasetType", CLSID_FMEDatasetType},
    {L"FMEDestDatasetType", CLSID_FMEDatasetType},
    {L"GPMultiValue", CLSID_GPMultiValueType},
    {L"GPComposite", CLSID_GPCompositeDataType},
    {L"GPValueTable", CLSID_GPValueTableType},
    {L"GPKVGeoData", CLSID_GPKVGeoData},
    {L"GPAnnotationLayer", CLSID_GPAnnotationLayer},
    {L"DETerrain", CLSID_DETerrain},
    {L"GPKVMapAlgebraExp", CLSID_GPKVMapAlgebraExp},
    {L"GPZQVInterpolate", CLSID_GPZQVInterpolate},
};

bool parse_class_text(std::wstring_view text, CLSID& clsid)
{
    // The braced form has 38 characters: 32 hex digits, 4 hyphens and 2 braces. Text of another
    // length is refused here, before CLSIDFromString, which would also try it as a program
    // identifier.
    if (text.size() != 38)
        return false;
    const std::wstring terminated(text);
    return SUCCEEDED(CLSIDFromString(terminated.c_str(), &clsid));
}

bool is_class_text(std::wstring_view text)
{
    CLSID ignored{};
    return parse_class_text(text, ignored);
}

std::wstring registry_text(const CLSID& clsid)
{
    wchar_t buffer[40] = {};
    StringFromGUID2(clsid, buffer, 40);
    return buffer;
}

// Empty when the factory does not give its identifier; add_entry refuses an empty text, so such a
// factory's types are left out without a test at the callers.
std::wstring factory_class_text(IGPDataTypeFactory* factory)
{
    com_ptr<IUID> uid;
    if (FAILED(factory->get_CLSID(uid.put())) || !uid)
        return {};
    unique_variant value;
    if (FAILED(uid->get_Value(value.get())))
        return {};
    return variant_text(*value.get());
}

// Adds `name` unless a source before has named it, and unless the text is no class
// identifier. Throws std::bad_alloc only.
void add_entry(datatype_registry& target, const std::wstring& name, const std::wstring& text, IGPDataTypeFactory* factory)
{
    if (name.empty() || !is_class_text(text) || target.find(name) != target.end())
        return;
    datatype_entry entry;
    entry.class_text = make_bstr(text);
    if (!entry.class_text)
        throw std::bad_alloc();
    entry.factory = com_ptr<IGPDataTypeFactory>(factory);
    target.emplace(name, std::move(entry));
}

void add_registered_types(datatype_registry& target, IGPPythonHost* host)
{
    com_ptr<IArray> items;
    if (host == nullptr || FAILED(host->GetRegisteredDataTypes(items.put())) || !items)
        return;
    LONG count = 0;
    items->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        items->get_Element(i, element.put());
        const auto item = element.as<IGPDataTypeCatalogItem>();
        if (!item)
            continue;
        unique_bstr name;
        com_ptr<IGPDataTypeFactory> factory;
        if (FAILED(item->get_Name(name.put())) || FAILED(item->get_Factory(factory.put())) || !factory)
            continue;
        // The factory serves only for its class text here. With no factory stored, the entry is
        // resolved at its first use like one read from the cache file.
        add_entry(target, text_of(name.get()), factory_class_text(factory.get()), nullptr);
    }
}

void add_factory_types(datatype_registry& target, const CLSID& clsid)
{
    com_ptr<IGPDataTypeFactory> factory;
    if (CoCreateInstance(clsid, nullptr, creation_context, uuidof<IGPDataTypeFactory>(), factory.put_void()) != S_OK ||
        !factory)
        return;
    const std::wstring text = factory_class_text(factory.get());
    com_ptr<IEnumGPDataType> types;
    if (factory->GetDataTypes(types.put()) != S_OK || !types)
        return;
    for (;;) {
        com_ptr<IGPDataType> type;
        if (types->Next(type.put()) != S_OK)
            break;
        unique_bstr name;
        // The factory spares these entries the resolution in create_datatype. The text goes along
        // for the cache file: read back from there, the same name has only the text and finds its
        // factory again on first use.
        if (type && SUCCEEDED(type->get_Name(name.put())))
            add_entry(target, text_of(name.get()), text, factory.get());
    }
}

// Every regular file directly in the folder named "g2." ... ".cache"; what cannot be listed
// or removed stays.
void delete_cache_files(const std::wstring& folder)
{
    std::error_code error;
    // Paths are gathered first and removed afterwards, so the folder does not change under the
    // iterator.
    std::vector<fs::path> found;
    for (fs::directory_iterator it(fs::path(text::to_utf8(folder)), error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const std::string file = it->path().filename().string();
        if (it->symlink_status(ignored).type() == fs::file_type::regular && file.starts_with("g2.") && file.ends_with(".cache"))
            found.push_back(it->path());
    }
    for (const auto& path : found) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

// The usable entries of the cache file; false when it cannot be read or parsed.
bool read_cache_file(const std::wstring& path, datatype_registry& target)
{
    fs_io storage;
    document doc(document::json);
    if (tnode::load(storage, path, false, false, doc.root()).failed())
        return false;
    for (const auto& [name, value] : *doc.root().node()) {
        // A member that is an object or an array names no class.
        if (!value.empty() || name.empty() || !is_class_text(value.data()) || target.find(name) != target.end())
            continue;
        datatype_entry entry;
        entry.class_text = make_bstr(value.data());
        if (!entry.class_text)
            throw std::bad_alloc();
        target.emplace(name, std::move(entry));
    }
    return true;
}

void write_cache_file(const std::wstring& path, const datatype_registry& source)
{
    document doc(document::json);
    ptree& root = *doc.root().node();
    // An entry already resolved from text has lost its text and is not written;
    // load_datatype_registry writes straight after the build, when every entry still has it.
    for (const auto& [name, entry] : source) {
        // Appended by key: a name is one member whatever characters it holds.
        if (entry.class_text)
            root.push_back(ptree::value_type(name, ptree(text_of(entry.class_text.get()))));
    }
    fs_io storage;
    // A failed save is ignored: the map in memory is complete, and the next load builds again if
    // it finds no usable file.
    static_cast<void>(doc.save(storage, path));
}

// The registry of the process: on the heap for the life of the process, so that the exit
// callback that empties it finds it whatever order the module's statics go in.
struct process_registry {
    std::mutex mutex;
    bool loaded = false;
    bool callback_registered = false;
    bool own_source = false;
    std::wstring cache_folder;
    com_ptr<IGPPythonHost> host;
    datatype_registry entries;
};

process_registry& the_registry()
{
    static process_registry* const registry = new process_registry;
    return *registry;
}

// Empties the registry and says where it loads from next; what it held is released after
// the lock is given back.
void reset_registry(bool own_source, const std::wstring& cache_folder, IGPPythonHost* host)
{
    process_registry& registry = the_registry();
    // Declared before the lock, this and the old host are destroyed after it, since locals go in
    // reverse order. Moved below the lock, the factories and the host would be released while it
    // is held.
    datatype_registry gone;
    com_ptr<IGPPythonHost> old(host);
    std::scoped_lock lock(registry.mutex);
    gone.swap(registry.entries);
    std::swap(old, registry.host);
    registry.cache_folder = cache_folder;
    registry.own_source = own_source;
    registry.loaded = false;
}

// The exit callback: the next use, if any, loads from the cache root again and registers
// a new callback.
void empty_registry()
{
    reset_registry(false, {}, nullptr);
    process_registry& registry = the_registry();
    std::scoped_lock lock(registry.mutex);
    registry.callback_registered = false;
}

// Under the registry's lock.
void load_locked(process_registry& registry)
{
    if (!registry.callback_registered) {
        add_exit_callback(&empty_registry);
        registry.callback_registered = true;
    }
    // Filled apart and swapped in at the end: an exception on the way leaves the old entries and
    // the loaded flag as they were.
    datatype_registry loaded;
    if (registry.own_source)
        internal::load_datatype_registry(loaded, registry.cache_folder, registry.host.get());
    else
        internal::load_datatype_registry(loaded, cache_root(), python_host());
    registry.entries.swap(loaded);
    registry.loaded = true;
}

// A success code other than S_OK, or S_OK without an object, comes back as E_FAIL, so S_OK means
// that *type was set. On failure *type is not touched.
HRESULT create_class(const CLSID& clsid, DWORD context, IGPDataType** type)
{
    com_ptr<IGPDataType> made;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_IGPDataType, made.put_void());
    if (hr != S_OK || !made)
        return FAILED(hr) ? hr : E_FAIL;
    *type = made.detach();
    return S_OK;
}

}  // namespace

datatype_entry::datatype_entry(const datatype_entry& other)
    : class_text(other.class_text ? make_bstr(text_of(other.class_text.get())) : unique_bstr()),
      factory(other.factory),
      clsid(other.clsid)
{
    if (other.class_text && !class_text)
        throw std::bad_alloc();
}

datatype_entry& datatype_entry::operator=(const datatype_entry& other)
{
    if (this != &other) {
        // All that can throw happens in the local copy; the move after it is noexcept, so a failed
        // assignment leaves this entry whole.
        datatype_entry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool create_datatype(const std::wstring& name, IGPDataType** type) noexcept
{
    if (type == nullptr)
        return false;
    return answer_at_edge([&] {
        process_registry& registry = the_registry();
        com_ptr<IGPDataTypeFactory> factory;
        CLSID clsid = GUID_NULL;
        {
            std::scoped_lock lock(registry.mutex);
            if (!registry.loaded)
                load_locked(registry);
            if (name.empty())
                clsid = CLSID_GPDefaultDataType;
        }
        // Only the empty name sets clsid at this point. Its class is named by the code, so it gets
        // creation_context, not the context for stored classes.
        if (clsid != GUID_NULL)
            return create_class(clsid, creation_context, type) == S_OK;
        {
            std::scoped_lock lock(registry.mutex);
            const auto found = registry.entries.find(name);
            if (found == registry.entries.end())
                return true;
            datatype_entry& entry = found->second;
            // True only for an entry still in text form; after the first success one of the two is
            // set and later calls skip this block. A text that does not parse leaves the entry as
            // it is, and each call for it answers false.
            if (!entry.factory && entry.clsid == GUID_NULL) {
                CLSID parsed = GUID_NULL;
                if (!entry.class_text || !parse_class_text(text_of(entry.class_text.get()), parsed))
                    return false;
                entry.class_text.reset();
                // A class that is a factory makes the data types of its names; any other is
                // the data type itself. Decided once, under the lock, for every caller.
                com_ptr<IGPDataTypeFactory> made;
                // The class is asked for the factory interface first. Any failure files the
                // identifier as the data type's own class, and create_class then decides whether
                // that works.
                if (CoCreateInstance(parsed, nullptr, stored_class_context, uuidof<IGPDataTypeFactory>(), made.put_void()) ==
                        S_OK &&
                    made)
                    entry.factory = std::move(made);
                else
                    entry.clsid = parsed;
            }
            // Copies taken under the lock: the counted reference keeps the factory alive below
            // even if another thread empties the registry meanwhile.
            factory = entry.factory;
            clsid = entry.clsid;
        }
        if (factory) {
            unique_bstr text = make_bstr(name);
            com_ptr<IGPDataType> made;
            if (!text || factory->GetDataType(text.get(), made.put()) != S_OK)
                return false;
            // A factory may answer S_OK without an object; that counts as success and leaves *type
            // alone.
            if (made)
                *type = made.detach();
            return true;
        }
        return create_class(clsid, stored_class_context, type) == S_OK;
    });
}

void load_datatype_registry() noexcept
{
    answer_at_edge([] {
        process_registry& registry = the_registry();
        std::scoped_lock lock(registry.mutex);
        load_locked(registry);
        return true;
    });
}

void build_datatype_registry(datatype_registry& target) noexcept
{
    answer_at_edge([&] {
        internal::build_datatype_registry(target, python_host());
        return true;
    });
}

namespace internal {

// 32739 is 7FE3 in hex and version 2.9.12 gives 02, 09 and 0C. Another build or version looks for
// another name, so an older file is not read; delete_cache_files matches it by its two ends and
// removes it at the next rebuild in that folder.
std::wstring datatype_cache_file_name()
{
    return text::format(L"g2.%04X%02X%02X%02X.cache", build_number, version_major, version_minor, version_revision);
}

void build_datatype_registry(datatype_registry& target, IGPPythonHost* host)
{
    target.clear();
    add_registered_types(target, host);
    // The order of the sources is the precedence: a GPComposite registered with the host keeps the
    // host's class, and the fixed one is dropped.
    for (const CLSID& clsid : multi_type_factories)
        add_factory_types(target, clsid);
    for (const auto& fixed : fixed_types)
        add_entry(target, fixed.name, registry_text(fixed.clsid), nullptr);
}

void load_datatype_registry(datatype_registry& target, const std::wstring& cache_folder, IGPPythonHost* host)
{
    target.clear();
    const std::wstring path = cache_folder + L"/" + datatype_cache_file_name();
    if (!cache_folder.empty()) {
        // A file that parses but yields no entry, such as {}, counts as unusable like a missing
        // one.
        if (read_cache_file(path, target) && !target.empty())
            return;
        target.clear();
        delete_cache_files(cache_folder);
    }
    build_datatype_registry(target, host);
    if (!cache_folder.empty())
        write_cache_file(path, target);
}

void set_datatype_registry_source(const std::wstring& cache_folder, IGPPythonHost* host)
{
    // true makes load_locked use these values as given, so an empty folder means no cache file
    // rather than the cache root.
    reset_registry(true, cache_folder, host);
}

void reset_datatype_registry_source() { reset_registry(false, {}, nullptr); }

}  // namespace internal

}  // namespace lib_utbx
