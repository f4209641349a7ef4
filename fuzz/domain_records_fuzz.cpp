// Arbitrary text as the domain and schema records of a parameter. The first byte picks the
// reader; the rest is JSON text:
//  - even: a domain record, read through the handler table (coded values make their data
//    types through the registry, which loads a cache file of this process);
//  - odd: a parameter record whose "schema" is read.
// What reads is written again, and that record must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/parameters/datatype_registry_internal.h"
#include "toolbox_format/parameters/domain_records.h"
#include "toolbox_format/parameters/schema_records.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

// The registry loads from a folder of this process, whose file the first load writes.
void use_registry()
{
    static const fuzz_support::scratch_folder folder("domain-records");
    static const bool once =
        (lib_utbx::internal::set_datatype_registry_source(text::from_utf8(folder.path.string()), nullptr), true);
    static_cast<void>(once);
}

void read_domain_record(const lib_utbx::tnode& record)
{
    use_registry();
    lib_utbx::rc_resources texts;
    texts.set(L"p.domain.A", L"Resolved");
    com_ptr<IGPDomain> domain;
    if (!lib_utbx::domain::read_domain(&texts, record, domain.put()))
        return;
    lib_utbx::document again(lib_utbx::document::json);
    const lib_utbx::rc_context written{&texts, false};
    if (lib_utbx::domain::add_domain(L"p.domain.", domain.get(), again.root(), &written).failed())
        std::abort();
    com_ptr<IGPDomain> reread;
    if (!lib_utbx::domain::read_domain(&texts, again.root(), reread.put()))
        std::abort();
}

void read_schema_record(const lib_utbx::tnode& record)
{
    com_ptr<IGPSchema> schema;
    if (!lib_utbx::read_schema(record, schema.put()))
        return;
    lib_utbx::document again(lib_utbx::document::json);
    lib_utbx::write_schema(schema.get(), again.root().add_child(L"schema"));
    com_ptr<IGPSchema> reread;
    if (!lib_utbx::read_schema(again.root(), reread.put()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    lib_utbx::document doc(lib_utbx::document::json);
    if (lib_utbx::parse_text(text::from_utf8(bytes), false, false, false, doc.root()).failed())
        return 0;
    if ((data[0] & 1) == 0)
        read_domain_record(doc.root());
    else
        read_schema_record(doc.root());
    return 0;
}
