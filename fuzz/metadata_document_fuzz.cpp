// Arbitrary bytes as a metadata file: read by Procwork's metadata file reader into a
// metadata document, walked through its document interface and its properties, and written
// again; what was written must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "host/framework/framework.h"
#include "host/framework/metadata_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

// Every element below `element`, its name, text and attribute "name"; bounded by the
// reader's own depth limit.
void walk(IMetadataDocument* document, IUnknown* element)
{
    unique_bstr name;
    document->GetElementName(element, name.put());
    unique_variant text;
    document->GetElementText(element, text.get());
    unique_bstr attribute;
    unique_bstr key(SysAllocString(L"name"));
    document->GetAttribute(element, key.get(), attribute.put());
    LONG count = 0;
    if (FAILED(document->GetChildCount(element, &count)))
        return;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> child;
        if (SUCCEEDED(document->GetChild(element, i, child.put())) && child)
            walk(document, child.get());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::scratch_folder folder("metadata");
    const auto file = folder.path / "metadata.xml";
    fuzz_support::write_file(file, data, size);
    const std::wstring path = text::from_utf8(file.string());
    com_ptr<IPropertySet> metadata;
    if (GeoprocessingUtil::LoadMetadataFile(path, metadata.put()) != S_OK || !metadata)
        return 0;
    com_ptr<IMetadataDocument> document = metadata.as<IMetadataDocument>();
    if (!document)
        std::abort();
    com_ptr<IUnknown> root;
    unique_bstr everything(SysAllocString(L""));
    if (FAILED(document->FindElement(everything.get(), root.put())) || !root)
        std::abort();
    walk(document.get(), root.get());
    unique_variant names;
    unique_variant values;
    if (FAILED(metadata->GetAllProperties(names.get(), values.get())))
        std::abort();
    if (FAILED(GeoprocessingUtil::SaveMetadataFile(path, metadata.get())))
        std::abort();
    com_ptr<IPropertySet> again;
    if (GeoprocessingUtil::LoadMetadataFile(path, again.put()) != S_OK || !again)
        std::abort();
    return 0;
}
