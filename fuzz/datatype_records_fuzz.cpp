// Arbitrary text as what the data-type registry and the parameter record readers read. The
// first byte picks the reader; the rest is the text:
//  - even: the registry's cache file, loaded from a folder of this process (a file that is
//    not usable is rebuilt and written again there);
//  - odd: a data type record and the value keys of a record, read through the registry
//    (which loads a fixed cache file), and what they make written back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/text.h"
#include "toolbox_format/parameters/datatype_records.h"
#include "toolbox_format/parameters/datatype_registry.h"
#include "toolbox_format/parameters/datatype_registry_internal.h"
#include "toolbox_format/parameters/parameter_values.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

namespace fs = std::filesystem;

// Folders of this process for the cache files, removed at exit.
struct scratch_folder {
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    explicit scratch_folder(const char* name)
        : path(fs::temp_directory_path() / (std::string("vorn-datatype-fuzz-") + name + "-" + std::to_string(GetCurrentProcessId())))
    {
        fs::create_directories(path);
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::wstring wide() const { return text::from_utf8(path.string()); }
    fs::path path;
};

// The registry of the record readers loads from a folder of its own, whose file the first
// load writes.
void use_record_registry()
{
    static const scratch_folder folder("records");
    static const bool once = (lib_utbx::internal::set_datatype_registry_source(folder.wide(), nullptr), true);
    static_cast<void>(once);
}

void read_cache_file(std::string_view bytes)
{
    static const scratch_folder folder("cache");
    std::ofstream(folder.path / text::to_utf8(lib_utbx::internal::datatype_cache_file_name()), std::ios::binary | std::ios::trunc)
        << bytes;
    lib_utbx::datatype_registry registry;
    lib_utbx::internal::load_datatype_registry(registry, folder.wide(), nullptr);
}

void read_record(std::string_view bytes)
{
    use_record_registry();
    lib_utbx::document doc(lib_utbx::document::json);
    if (lib_utbx::parse_text(text::from_utf8(bytes), false, false, false, doc.root()).failed())
        return;
    lib_utbx::rc_resources texts;
    texts.set(L"p.dt.title1", L"Field");
    com_ptr<IGPDataType> type;
    lib_utbx::read_datatype(texts, doc.root(), type.put());
    com_ptr<IGPValue> value;
    lib_utbx::read_parameter_value(type.get(), doc.root(), value.put());

    lib_utbx::document again(lib_utbx::document::json);
    lib_utbx::rc_context written{&texts, false};
    static_cast<void>(lib_utbx::write_datatype(L"p.dt.", type.get(), again.root(), written));
    lib_utbx::write_parameter_value(value.get(), again.root().add_child(L"value"), type.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0)
        read_cache_file(bytes);
    else
        read_record(bytes);
    return 0;
}
