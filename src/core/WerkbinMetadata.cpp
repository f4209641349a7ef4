// The metadata of the toolbox base and the localization of its tools: the metadata made
// from the template or a system toolbox's side file, its update with the toolbox's identity
// and toolset list, the abstract, and the localizers read from a toolbox's localization
// file.
#include <ctime>
#include <mutex>

#include "core/core_text.h"
#include "core/GPTool_internal.h"
#include "core/WerkbinBase.h"
#include "host/framework/metadata_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/case_fold.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/variant_text.h"

namespace {

using gptool_detail::text_of;

constexpr DWORD create_context = 23;
// Appended to the alias: a toolbox with the alias "analysis" has the side file
// "analysis_toolbox.xml".
constexpr wchar_t side_file_suffix[] = L"_toolbox.xml";
constexpr wchar_t format_name[] = L"LumToolbox Toolbox";

// Copies by length, so the view needs no terminator, and an empty view gives an empty BSTR and not
// null. A failed allocation throws, so callers work inside com_guard or their own try block.
unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

unique_variant text_variant(std::wstring_view text)
{
    unique_variant value;
    // The string goes in before the type. If make_bstr throws, the variant is not yet marked as
    // holding a BSTR and its destructor has nothing to free.
    value.get()->bstrVal = make_bstr(text).release();
    value.get()->vt = VT_BSTR;
    return value;
}

HRESULT set_text(IPropertySet* metadata, const wchar_t* key, std::wstring_view text)
{
    // Both temporaries live until the whole expression ends, so the key and the value stay valid
    // for the length of the call.
    return metadata->SetProperty(make_bstr(key).get(), *text_variant(text).get());
}

// Whether `name` can stand as one file name in a folder: no separator, no "..", no NUL,
// no drive.
bool is_clean_component(std::wstring_view name)
{
    // The whole name is compared with "." and "..", so "a..b" passes while ".." does not. The
    // colon is refused along with the separators, which rules out "C:x".
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\:") == std::wstring_view::npos &&
           name.find(L'\0') == std::wstring_view::npos;
}

// The local date and time as "%Y%m%d" and "%H%M%S".
void local_stamp(std::wstring& date, std::wstring& time)
{
    // One reading of the clock serves both strings, so date and time cannot fall on different
    // sides of midnight.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    {
        // std::localtime hands out one shared buffer.
        static std::mutex buffer_lock;
        // The lock covers the copy out of the shared buffer as well as the call. It orders the
        // callers of this function among themselves and has no effect on other users of
        // std::localtime.
        std::scoped_lock lock(buffer_lock);
        if (const std::tm* shared = std::localtime(&now))
            local = *shared;
    }
    wchar_t buffer[128];
    // wcsftime returns the number of characters written without the terminator, which is just the
    // length assign needs. Seven minutes past two in the afternoon gives the time "140700".
    date.assign(buffer, std::wcsftime(buffer, std::size(buffer), L"%Y%m%d", &local));
    time.assign(buffer, std::wcsftime(buffer, std::size(buffer), L"%H%M%S", &local));
}

}  // namespace

// The alias is tested before the suffix is added, because an empty alias or ".." would no longer
// be recognised afterwards. An empty result tells the callers to leave the disk alone.
std::wstring WerkbinBase::SideFileName() const
{
    return is_clean_component(m_alias) ? m_alias + side_file_suffix : std::wstring();
}

// A system toolbox follows one setting shared by all system toolboxes, and any other toolbox
// follows its own CanEdit.
STDMETHODIMP WerkbinBase::get_CanEditMetadata(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = VARIANT_FALSE;
    VARIANT_BOOL system = VARIANT_FALSE;
    // The result code is not looked at: if the call fails without setting `system`, the toolbox is
    // treated as an ordinary one and CanEdit decides.
    static_cast<IWerkbinImpl*>(this)->get_IsSystemToolbox(&system);
    if (system != VARIANT_FALSE) {
        *can_edit = GeoprocessingUtil::GetLumToolboxCanEditMetadata() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    return AsWerkbin()->get_CanEdit(can_edit);
}

STDMETHODIMP WerkbinBase::get_Metadata(IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    return com_guard([&]() -> HRESULT {
        // Metadata is loaded on first request and then kept. ReloadMetadata can succeed with
        // S_FALSE and still leave m_metadata null, which happens for a system toolbox whose alias
        // gives no side file name.
        if (!m_metadata)
            RETURN_IF_FAILED(ReloadMetadata());
        return m_metadata.copy_to(metadata);
    });
}

// Order of work: permission, the object in memory, the toolbox's own Save, then the side file of a
// system toolbox. A failure in Save stops before the side file is touched.
STDMETHODIMP WerkbinBase::put_Metadata(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        RETURN_IF_FAILED(static_cast<IMetadataEdit*>(this)->get_CanEditMetadata(&can_edit));
        // A toolbox that may not be edited ignores the new metadata and still reports success, so
        // S_OK does not prove that anything was stored.
        if (can_edit == VARIANT_FALSE)
            return S_OK;
        // Handing back the object obtained from get_Metadata is the usual edit cycle and needs no
        // new reference. A null argument drops the held metadata, and the next get_Metadata loads
        // it afresh.
        if (metadata != m_metadata.get())
            m_metadata = com_ptr<IPropertySet>(metadata);
        RETURN_IF_FAILED(static_cast<IWerkbinImpl*>(this)->Save(metadata));
        VARIANT_BOOL system = VARIANT_FALSE;
        static_cast<IWerkbinImpl*>(this)->get_IsSystemToolbox(&system);
        if (system == VARIANT_FALSE || metadata == nullptr)
            return S_OK;
        // An alias that is not one clean file name would place the file elsewhere.
        const std::wstring side_file = SideFileName();
        // Without a usable file name the edit remains in memory and in what Save wrote, and the
        // call succeeds.
        if (side_file.empty())
            return S_OK;
        // The side file goes without the help path, which the metadata in memory keeps.
        GeoprocessingUtil::RemoveLumToolboxHelpPath(metadata, HelpPathKey());
        // The result is kept and not returned at once, because the help path has to be put back
        // whether or not the file was written.
        const HRESULT saved = GeoprocessingUtil::SaveMetadataFile(side_file, metadata);
        GeoprocessingUtil::SetLumToolboxHelpPath(metadata, HelpPathKey());
        // A system toolbox reloads its metadata from this file: an unwritten edit would be
        // gone at the next open.
        return FAILED(saved) ? saved : S_OK;
    });
}

STDMETHODIMP WerkbinBase::Synchronize(LONG, LONG) { return UpdateToolboxMetadata(); }

// Despite its name it loads just when nothing is held; a caller wanting fresh metadata must clear
// m_metadata first. A system toolbox reads its side file, any other starts from the template.
HRESULT WerkbinBase::ReloadMetadata()
{
    return com_guard([&]() -> HRESULT {
        if (m_metadata)
            return S_OK;
        VARIANT_BOOL system = VARIANT_FALSE;
        RETURN_IF_FAILED(static_cast<IWerkbinImpl*>(this)->get_IsSystemToolbox(&system));
        com_ptr<IPropertySet> loaded;
        // S_FALSE remains when a system toolbox has no usable side file name. It is not a failure,
        // so the function goes on and returns it with m_metadata still null.
        HRESULT hr = S_FALSE;
        if (system != VARIANT_FALSE) {
            const std::wstring side_file = SideFileName();
            if (!side_file.empty())
                hr = GeoprocessingUtil::LoadMetadataFile(side_file, loaded.put());
        } else {
            hr = GeoprocessingUtil::LoadMetadataTemplate(loaded.put());
        }
        // A failed load leaves m_metadata empty, so the next request tries again.
        RETURN_IF_FAILED(hr);
        // The member must be set before UpdateToolboxMetadata runs. That function calls
        // get_Metadata, which would come back here and recurse without end if m_metadata were
        // still null.
        m_metadata = std::move(loaded);
        return m_metadata ? UpdateToolboxMetadata() : hr;
    });
}

// Writes the toolbox's current name, alias, time stamp and toolset list into the metadata in
// memory. It does not save; that is left to put_Metadata.
HRESULT WerkbinBase::UpdateToolboxMetadata()
{
    return com_guard([&]() -> HRESULT {
        // The help path is set ahead of the permission test, so read-only toolboxes get it too.
        if (m_metadata)
            GeoprocessingUtil::SetLumToolboxHelpPath(m_metadata.get(), HelpPathKey());
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        if (FAILED(static_cast<IMetadataEdit*>(this)->get_CanEditMetadata(&can_edit)) || can_edit == VARIANT_FALSE)
            return S_OK;
        com_ptr<IPropertySet> metadata;
        // This may itself load the metadata and run a nested update. The nested call finds
        // m_metadata set and finishes, and the outer one then writes the same fields again. The
        // result code is ignored because a null pointer is tested below.
        static_cast<IMetadata*>(this)->get_Metadata(metadata.put());
        com_ptr<IMetadataElement> element = metadata.as<IMetadataElement>();
        com_ptr<IMetadataDocument> document = metadata.as<IMetadataDocument>();
        // Metadata that offers no element or document interface cannot be edited in this way, and
        // the update ends without an error.
        if (!metadata || !element || !document)
            return S_OK;
        RETURN_IF_FAILED(document->Prepare(0));

        std::wstring date;
        std::wstring time;
        local_stamp(date, time);
        // Each write returns on failure without undoing the earlier ones, so a failed update can
        // leave a new date beside an old title.
        RETURN_IF_FAILED(set_text(metadata.get(), L"Vorn/ModDate", date));
        RETURN_IF_FAILED(set_text(metadata.get(), L"Vorn/ModTime", time));
        RETURN_IF_FAILED(set_text(metadata.get(), L"dataIdInfo/idCitation/resTitle", m_name));
        RETURN_IF_FAILED(set_text(metadata.get(), L"distInfo/distributor/distorFormat/formatName", format_name));
        unique_bstr toolbox = make_bstr(L"toolbox");
        // Name and alias are attributes of the toolbox element, under which WriteMetadataToolsets
        // keeps its list.
        RETURN_IF_FAILED(element->SetAttribute(toolbox.get(), make_bstr(L"name").get(), *text_variant(m_name).get(), 0));
        RETURN_IF_FAILED(element->SetAttribute(toolbox.get(), make_bstr(L"alias").get(), *text_variant(m_alias).get(), 0));
        GeoprocessingUtil::SetProcessingInstructions(metadata.get());
        return WriteMetadataToolsets();
    });
}

// Brings the toolbox/toolsets list in line with m_toolsets: finds or creates the list element,
// compares it with the map and rewrites it when they differ.
HRESULT WerkbinBase::WriteMetadataToolsets()
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!document)
            return S_OK;
        com_ptr<IUnknown> list;
        RETURN_IF_FAILED(document->FindElement(make_bstr(L"toolbox/toolsets").get(), list.put()));
        if (!list) {
            com_ptr<IUnknown> toolbox;
            RETURN_IF_FAILED(document->FindElement(make_bstr(L"toolbox").get(), toolbox.put()));
            // With no toolbox element there is nowhere to put the list. S_FALSE reports that
            // nothing was written without failing the whole update.
            if (!toolbox)
                return S_FALSE;
            RETURN_IF_FAILED(document->InsertChild(toolbox.get(), make_bstr(L"toolsets").get(), -1, list.put()));
            if (!list)
                return S_FALSE;
        }
        // The map is built on demand, and it must exist before its size is compared below.
        if (!m_toolsets)
            RebuildToolsets();
        LONG count = 0;
        RETURN_IF_FAILED(document->GetChildCount(list.get(), &count));

        const unique_bstr name_key = make_bstr(L"name");
        // Equal counts are the cheap first test. After that the names are compared pairwise, the
        // i-th child with the i-th map entry, which works because the list is written in map
        // order.
        if (static_cast<std::size_t>(count) == m_toolsets->size()) {
            bool same = true;
            LONG i = 0;
            for (auto entry = m_toolsets->begin(); same && entry != m_toolsets->end(); ++entry, ++i) {
                com_ptr<IUnknown> child;
                unique_bstr stored;
                // A child without the name attribute counts as different, since just S_OK is
                // accepted. Case is ignored, so a stored "clip" matches "Clip" and the list is
                // left as it is.
                same = SUCCEEDED(document->GetChild(list.get(), i, child.put())) && child &&
                       document->GetAttribute(child.get(), name_key.get(), stored.put()) == S_OK &&
                       EqualsNoCase(text_of(stored.get()), entry->first);
            }
            if (same)
                return S_OK;
        }
        // The list is replaced as a whole. If an insertion fails part way, say after 2 of 3
        // toolsets, the next update sees 2 against 3 and writes it again.
        RETURN_IF_FAILED(document->RemoveChildren(list.get()));
        LONG position = 0;
        for (const auto& [path, toolset] : *m_toolsets) {
            com_ptr<IUnknown> child;
            RETURN_IF_FAILED(document->InsertChild(list.get(), make_bstr(L"toolset").get(), position++, child.put()));
            RETURN_HR_IF(E_FAIL, !child);
            RETURN_IF_FAILED(document->SetElementAttribute(child.get(), name_key.get(), *text_variant(path).get()));
        }
        return S_OK;
    });
}

// Not finding the toolset is no error: the call succeeds with a null element, so callers must test
// the pointer as well as the result.
HRESULT WerkbinBase::FindMetadataToolset(const std::wstring& path, IUnknown** element)
{
    RETURN_HR_IF(E_POINTER, element == nullptr);
    *element = nullptr;
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (path.empty() || !document)
            return S_OK;
        com_ptr<IUnknown> list;
        RETURN_IF_FAILED(document->FindElement(make_bstr(L"toolbox/toolsets").get(), list.put()));
        if (!list)
            return S_OK;
        return document->FindChildByAttribute(list.get(), make_bstr(L"name").get(), make_bstr(path).get(), element);
    });
}

// Changes the one entry stored under `old_path`. Entries for toolsets nested below it keep their
// names unless this is called for them too.
HRESULT WerkbinBase::RenameMetadataToolset(const std::wstring& old_path, const std::wstring& new_path)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IMetadataDocument> document = m_metadata.as<IMetadataDocument>();
        if (!document)
            return S_OK;
        com_ptr<IUnknown> entry;
        RETURN_IF_FAILED(FindMetadataToolset(old_path, entry.put()));
        // No entry means there is nothing to rename. The list is matched against m_toolsets at the
        // next WriteMetadataToolsets.
        if (!entry)
            return S_OK;
        return document->SetElementAttribute(entry.get(), make_bstr(L"name").get(), *text_variant(new_path).get());
    });
}

STDMETHODIMP WerkbinBase::get_Abstract(BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    return com_guard([&]() -> HRESULT {
        com_ptr<IPropertySet> metadata;
        RETURN_IF_FAILED(static_cast<IMetadata*>(this)->get_Metadata(metadata.put()));
        if (!metadata)
            return S_OK;
        unique_variant value;
        RETURN_IF_FAILED(metadata->GetProperty(make_bstr(L"dataIdInfo/idAbs").get(), value.get()));
        BString joined;
        // The property arrives as a variant, so its text is gathered into one string first, and
        // the markup is stripped from the joined text and not from single pieces.
        JoinVariantText(joined, *value.get());
        *text = make_bstr(StripMarkup(text_of(joined.get()))).release();
        return S_OK;
    });
}

// Sets the abstract in the metadata held in memory and does not call Save. As in put_Metadata, a
// toolbox that may not be edited ignores the text and reports success.
STDMETHODIMP WerkbinBase::put_Abstract(BSTR text)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        static_cast<IMetadataEdit*>(this)->get_CanEditMetadata(&can_edit);
        if (can_edit == VARIANT_FALSE)
            return S_OK;
        com_ptr<IPropertySet> metadata;
        static_cast<IMetadata*>(this)->get_Metadata(metadata.put());
        if (!metadata)
            return S_OK;
        unique_variant value;
        value.get()->vt = VT_BSTR;
        // A null BSTR is a valid empty string by COM convention, so null text clears the abstract.
        // The variant owns the copy and frees it on return.
        value.get()->bstrVal = text ? make_bstr(text_of(text)).release() : nullptr;
        return metadata->SetProperty(make_bstr(L"dataIdInfo/idAbs").get(), *value.get());
    });
}

// Gives back a map from lower-case tool name to localizer object. Failures end in an empty map, so
// a toolbox without localization works as usual. `display_name` is written just when the file
// supplies one; otherwise the caller's value stands.
WerkbinBase::localizer_map WerkbinBase::LoadToolLocalizers(const std::wstring& path, std::wstring& display_name)
{
    localizer_map localizers;
    try {
        // The file is named after the toolbox file: "Analysis.tbx" leads to "Analysis.xml", looked
        // up below the "Toolboxes" help folder.
        const std::wstring file = FileStem(path) + L".xml";
        std::wstring found;
        if (!is_clean_component(file) || GeoprocessingUtil::TestExistGPHelpFilepath(L"Toolboxes", file, found) != S_OK ||
            found.empty())
            return localizers;
        com_ptr<IXMLFileStream> source;
        com_ptr<IXMLReader> reader;
        com_ptr<IXMLSerializer> serializer;
        if (FAILED(AfCreateInstance(CLSID_XMLFileStream, nullptr, create_context, uuidof<IXMLFileStream>(), source.put_void())) ||
            FAILED(AfCreateInstance(CLSID_XMLReader, nullptr, create_context, uuidof<IXMLReader>(), reader.put_void())) ||
            FAILED(AfCreateInstance(CLSID_XMLSerializer, nullptr, create_context, uuidof<IXMLSerializer>(), serializer.put_void())) ||
            !source || !reader || !serializer)
            return localizers;
        // The reader refuses document types and entities it does not know, so no outside
        // file is ever read on the file's behalf.
        if (FAILED(source->LoadFromFile(make_bstr(found).get())) || FAILED(reader->ReadFrom(source.get())))
            return localizers;
        unique_bstr localized;
        // Taken before the objects are read, so a file whose localizer list cannot be read can
        // still supply the display name.
        if (SUCCEEDED(reader->get_LocalizedDisplayName(localized.put())))
            display_name = text_of(localized.get());
        com_ptr<IUnknown> read;
        if (FAILED(serializer->ReadObject(reader.get(), nullptr, nullptr, read.put())))
            return localizers;
        // The file's object must be an array; anything else yields no localizers.
        com_ptr<IArray> elements = read.as<IArray>();
        LONG count = 0;
        if (!elements || FAILED(elements->get_Count(&count)))
            return localizers;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            // One unreadable or unnamed element is skipped, and the rest of the array is still
            // used.
            if (FAILED(elements->get_Element(i, element.put())) || !element)
                continue;
            com_ptr<IGPToolLocalizerName> named = element.as<IGPToolLocalizerName>();
            unique_bstr name;
            if (!named || FAILED(named->get_Name(name.put())))
                continue;
            // Keys are lower-cased to make the lookup ignore case. try_emplace keeps the first
            // entry, so of "Clip" and "CLIP" the earlier in the array wins.
            localizers.try_emplace(ToLowerCopy(text_of(name.get())), std::move(element));
        }
        return localizers;
    } catch (...) {
        // An exception drops the entries gathered so far, though `display_name` may already have
        // been set.
        return {};
    }
}

// Three kinds of answer: E_POINTER when there is no name, no localizers or no support for
// localizing, S_FALSE when this tool has no localizer, otherwise the result of attaching it.
HRESULT WerkbinBase::ApplyToolLocalizer(IGPToolName* name, const localizer_map& localizers)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPToolLocalizeImpl> localize;
        if (name == nullptr || localizers.empty() || FAILED(name->QueryInterface(localize.put())))
            return E_POINTER;
        com_ptr<IDatasetName> dataset_name;
        unique_bstr text;
        if (FAILED(name->QueryInterface(dataset_name.put())) || FAILED(dataset_name->get_Name(text.put())))
            return S_FALSE;
        // The key must be lowered in the same way as in LoadToolLocalizers, or names with capitals
        // would not be found.
        const auto found = localizers.find(ToLowerCopy(text_of(text.get())));
        if (found == localizers.end())
            return S_FALSE;
        return localize->putref_Localizer(found->second.get());
    });
}
