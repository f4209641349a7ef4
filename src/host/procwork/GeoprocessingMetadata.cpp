// Procwork's metadata: in tool streams, in metadata files, the template and the entries the
// toolbox layer keeps in it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/framework/metadata_interfaces.h"
#include "host/framework/xml_text.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/procwork/procwork_internal.h"
#include "host/qorebase/Stream.h"
#include "platform/windows.h"

using namespace procwork;

namespace {

// The root tag SaveMetadataFile gives to property sets that are not metadata documents.
constexpr wchar_t metadata_root[] = L"metadata";

// A simplified check of one element name: ASCII letters, underscore and characters above 127 may
// stand anywhere, digits, "-" and "." only after the first character. "a1" passes; "1a", "a b" and
// "a:b" do not.
bool is_xml_name(const std::wstring& name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c > 127;
        const bool later = (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
        if (!letter && !(i > 0 && later))
            return false;
    }
    return true;
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty part. The
// name check in SaveMetadataFile then refuses them.
std::vector<std::wstring> split_path(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    for (const wchar_t c : path) {
        if (c == L'/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// A new, empty metadata document.
HRESULT new_metadata(IPropertySet** metadata)
{
    return CoCreateInstance(CLSID_MetadataDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet,
                            reinterpret_cast<void**>(metadata));
}

// A bare file name is placed in the metadata folder; a path stays as it is.
std::wstring place(const std::wstring& path)
{
    // Either kind of slash marks a path. An empty name stays empty and does not turn into the
    // metadata folder itself.
    if (path.empty() || path.find_first_of(L"\\/") != std::wstring::npos)
        return path;
    return join(GeoprocessingUtil::GetMetadataFolder(), path);
}

// The element at `parts` below `root`, made where missing; an existing element of the same
// name is reused, so that "a/b" and "a/c" share "a".
framework::xml_node& element_at(framework::xml_node& root, const std::vector<std::wstring>& parts)
{
    // Walks down one level for each part, taking the first child with a matching tag. The
    // reference returned points into the tree, so it is good only as long as `root` lives.
    framework::xml_node* node = &root;
    for (const auto& part : parts) {
        framework::xml_node* next = nullptr;
        for (const auto& child : node->children) {
            if (child->tag == part) {
                next = child.get();
                break;
            }
        }
        node = next ? next : &node->add_child(part);
    }
    return *node;
}

// Writes to a neighbour file first, "x.xml.saving" for "x.xml", and renames it over the target
// only when complete. A write that fails midway therefore leaves the earlier file as it was.
HRESULT write_file(const std::wstring& path, const std::string& bytes)
{
    const std::filesystem::path target(text::to_utf8(path));
    std::filesystem::path temporary = target;
    temporary += ".saving";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return E_FAIL;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Pushes buffered bytes out now, so that a full disk shows in the stream state tested next
        // and not unnoticed at closing.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return E_FAIL;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace

HRESULT GeoprocessingUtil::SaveMetadata(IStream* stream, BOOL clear_dirty, IPropertySet* metadata)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return SaveObject(metadata, stream, clear_dirty);
}

HRESULT GeoprocessingUtil::LoadMetadata(IStream* stream, IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    return LoadObject(reinterpret_cast<void**>(metadata), IID_IPropertySet, stream, nullptr);
}

// Tells a missing file from a bad one: S_FALSE for an empty path or no regular file, a failure for
// one that is too large, unreadable or not accepted by the metadata document. *metadata is set
// only on S_OK.
HRESULT GeoprocessingUtil::LoadMetadataFile(const std::wstring& path, IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    return com_guard([&]() -> HRESULT {
        const std::filesystem::path file(text::to_utf8(place(path)));
        std::error_code error;
        if (path.empty() || !std::filesystem::is_regular_file(file, error))
            return S_FALSE;
        const auto size = std::filesystem::file_size(file, error);
        // Refuses an oversized file before reading it into memory; a size equal to the limit is
        // still accepted.
        RETURN_HR_IF(E_FAIL, error || size > max_metadata_file_size);
        std::ifstream in(file, std::ios::binary);
        RETURN_HR_IF(E_FAIL, !in);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The size is tested again on what was read, as the file may have grown since the first
        // test.
        RETURN_HR_IF(E_FAIL, in.bad() || bytes.size() > max_metadata_file_size);
        // Drops the UTF-8 byte order mark, which would otherwise reach the XML text as a character
        // before the first tag.
        if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
            bytes.erase(0, 3);
        const std::wstring text = text::from_utf8(bytes);
        com_ptr<IPropertySet> made;
        RETURN_IF_FAILED(new_metadata(made.put()));
        com_ptr<IMetadataXml> document = made.as<IMetadataXml>();
        RETURN_HR_IF(E_FAIL, !document);
        unique_bstr xml(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, xml.get());
        // Any failure of put_Xml becomes E_FAIL, so its own code does not reach the caller.
        RETURN_HR_IF(E_FAIL, FAILED(document->put_Xml(xml.get())));
        *metadata = made.detach();
        return S_OK;
    });
}

HRESULT GeoprocessingUtil::SaveMetadataFile(const std::wstring& path, IPropertySet* metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    RETURN_HR_IF(E_INVALIDARG, path.empty());
    return com_guard([&]() -> HRESULT {
        // A metadata document is written whole, attributes included.
        if (com_ptr<IMetadataXml> document = com_ptr<IPropertySet>(metadata).as<IMetadataXml>()) {
            unique_bstr text;
            RETURN_IF_FAILED(document->get_Xml(text.put()));
            std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
            xml += bstr_text(text.get());
            return write_file(place(path), text::to_utf8(xml));
        }
        // Any other property set is turned into a tree: each name is a path of element names and
        // each value the text of the last one.
        unique_variant names;
        unique_variant values;
        RETURN_IF_FAILED(metadata->GetAllProperties(names.get(), values.get()));
        // Checked before `parray` is used, since that member is valid only for array types.
        RETURN_HR_IF(E_FAIL, names.get()->vt != (VT_ARRAY | VT_BSTR) || values.get()->vt != (VT_ARRAY | VT_VARIANT));
        LONG low = 0;
        // These bounds make an empty range, and an empty array reports one too, so the loop is
        // skipped and only the root element is written. The bounds of the names also index the
        // values, so both arrays must match.
        LONG high = -1;
        RETURN_IF_FAILED(SafeArrayGetLBound(names.get()->parray, 1, &low));
        RETURN_IF_FAILED(SafeArrayGetUBound(names.get()->parray, 1, &high));
        framework::xml_node root;
        root.tag = metadata_root;
        for (LONG i = low; i <= high; ++i) {
            unique_bstr name;
            unique_variant value;
            RETURN_IF_FAILED(SafeArrayGetElement(names.get()->parray, &i, name.put()));
            RETURN_IF_FAILED(SafeArrayGetElement(values.get()->parray, &i, value.get()));
            const auto parts = split_path(bstr_text(name.get()));
            // Checked before the value is looked at, so a bad name refuses the save even where its
            // value would be skipped. The file is written after the loop, so nothing on disk has
            // changed by then.
            for (const auto& part : parts)
                RETURN_HR_IF(E_INVALIDARG, !is_xml_name(part));
            const VARTYPE type = value.get()->vt;
            // Empty values, objects and arrays are left out, and no element is made for them.
            if (type == VT_EMPTY || type == VT_NULL || type == VT_UNKNOWN || type == VT_DISPATCH || (type & VT_ARRAY))
                continue;
            unique_variant as_text;
            RETURN_IF_FAILED(VariantChangeType(as_text.get(), value.get(), 0, VT_BSTR));
            // The name "a/b" with the number 5 becomes the element b with the text "5" inside a.
            // If a name comes twice, the later value replaces the text.
            element_at(root, parts).text = bstr_text(as_text.get()->bstrVal);
        }
        return write_file(place(path), text::to_utf8(framework::write_xml(root)));
    });
}

HRESULT GeoprocessingUtil::LoadMetadataTemplate(IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    const HRESULT hr = LoadMetadataFile(join(GetMetadataFolder(), L"template.xml"), metadata);
    // Only a missing template falls through to a new, empty document. A template that exists but
    // cannot be loaded returns its failure, so the caller learns of it.
    if (hr != S_FALSE)
        return hr;
    return new_metadata(metadata);
}

bool GeoprocessingUtil::GetLumToolboxCanEditMetadata()
{
    std::wstring value = setting(L"VORN_EDIT_SYSTEM_METADATA");
    // Lowers ASCII letters only, which is enough for the comparison: "1", "true" and "TRUE" allow
    // editing, while "yes" does not.
    for (auto& c : value)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return value == L"1" || value == L"true";
}

HRESULT GeoprocessingUtil::SetLumToolboxHelpPath(IPropertySet* metadata, const std::wstring& key)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    return com_guard([&]() -> HRESULT {
        unique_bstr name(SysAllocString(key.c_str()));
        unique_variant value;
        value.get()->vt = VT_BSTR;
        // Stores just the first help folder, so GetHelpFolders must return at least one: front()
        // on an empty list is undefined. The metadata gets the folder as it is at this moment.
        value.get()->bstrVal = SysAllocString(GetHelpFolders().front().c_str());
        // Both allocations are tested together. If one failed, the other string is still freed by
        // its holder.
        RETURN_HR_IF(E_OUTOFMEMORY, !name || value.get()->bstrVal == nullptr);
        return metadata->SetProperty(name.get(), *value.get());
    });
}

HRESULT GeoprocessingUtil::RemoveLumToolboxHelpPath(IPropertySet* metadata, const std::wstring& key)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    unique_bstr name(SysAllocString(key.c_str()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    const HRESULT hr = metadata->RemoveProperty(name.get());
    // Other success codes, such as S_FALSE, are folded into S_OK, so callers see only success or
    // failure.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT GeoprocessingUtil::SetProcessingInstructions(IPropertySet* metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    // The slash makes this a path in the form split_path takes apart: saved from a plain property
    // set, it becomes ProcessingInstructions inside Vorn, with the text "toolbox".
    unique_bstr name(SysAllocString(L"Vorn/ProcessingInstructions"));
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(L"toolbox");
    RETURN_HR_IF(E_OUTOFMEMORY, !name || value.get()->bstrVal == nullptr);
    return metadata->SetProperty(name.get(), *value.get());
}
