// The metadata component's document: an element tree under "metadata", reached as a
// property set by key path, by element path with attributes, and through element handles.
// Its stream form is an int16 version (1) and the document's XML text.
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/framework/class_table.h"
#include "host/framework/metadata_interfaces.h"
#include "host/framework/xml_text.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

constexpr wchar_t root_tag[] = L"metadata";
constexpr SHORT stream_version = 1;

struct meta_node {
    std::wstring tag;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::wstring text;
    std::vector<std::shared_ptr<meta_node>> children;
};
using node_ptr = std::shared_ptr<meta_node>;

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

HRESULT to_bstr(const std::wstring& text, BSTR* out)
{
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

node_ptr from_xml(const xml_node& source)
{
    auto node = std::make_shared<meta_node>();
    node->tag = source.tag;
    node->attributes = source.attributes;
    node->text = source.text;
    for (const auto& child : source.children)
        node->children.push_back(from_xml(*child));
    return node;
}

void to_xml(const meta_node& source, xml_node& target)
{
    target.tag = source.tag;
    target.attributes = source.attributes;
    target.text = source.text;
    for (const auto& child : source.children)
        to_xml(*child, target.add_child(child->tag));
}

node_ptr copy_tree(const meta_node& source)
{
    auto node = std::make_shared<meta_node>();
    node->tag = source.tag;
    node->attributes = source.attributes;
    node->text = source.text;
    for (const auto& child : source.children)
        node->children.push_back(copy_tree(*child));
    return node;
}

bool equal_trees(const meta_node& a, const meta_node& b)
{
    if (a.tag != b.tag || a.attributes != b.attributes || a.text != b.text || a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!equal_trees(*a.children[i], *b.children[i]))
            return false;
    return true;
}

// The steps of a path; false for an empty step, a path of no steps or one deeper than
// max_metadata_depth.
bool split_path(const std::wstring& path, std::vector<std::wstring>& steps)
{
    steps.clear();
    std::wstring step;
    for (const wchar_t c : path) {
        if (c != L'/') {
            step += c;
            continue;
        }
        if (step.empty())
            return false;
        steps.push_back(std::move(step));
        step.clear();
    }
    if (step.empty())
        return false;
    steps.push_back(std::move(step));
    return steps.size() <= static_cast<std::size_t>(max_metadata_depth);
}

meta_node* first_child(const meta_node& node, const std::wstring& tag)
{
    for (const auto& child : node.children)
        if (child->tag == tag)
            return child.get();
    return nullptr;
}

node_ptr first_child_ptr(const meta_node& node, const std::wstring& tag)
{
    for (const auto& child : node.children)
        if (child->tag == tag)
            return child;
    return nullptr;
}

const std::wstring* attribute_of(const meta_node& node, const std::wstring& name)
{
    for (const auto& [key, value] : node.attributes)
        if (key == name)
            return &value;
    return nullptr;
}

void set_attribute_of(meta_node& node, const std::wstring& name, std::wstring value)
{
    for (auto& [key, old] : node.attributes) {
        if (key == name) {
            old = std::move(value);
            return;
        }
    }
    node.attributes.emplace_back(name, std::move(value));
}

// The text a property or attribute value stands for: a BSTR as it is, empty and null as
// empty, other simple values as their text. Objects and arrays are refused.
HRESULT value_text(const VARIANT& value, std::wstring& text)
{
    if (value.vt == VT_BSTR) {
        text = text_of(value.bstrVal);
        return S_OK;
    }
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        text.clear();
        return S_OK;
    }
    RETURN_HR_IF(E_INVALIDARG, value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH || (value.vt & VT_ARRAY));
    unique_variant converted;
    RETURN_HR_IF(E_INVALIDARG, FAILED(VariantChangeType(converted.get(), &value, 0, VT_BSTR)));
    text = text_of(converted.get()->bstrVal);
    return S_OK;
}

// Every element with text, by its path below the root, in document order.
void collect(const meta_node& node, const std::wstring& path, std::vector<std::pair<std::wstring, const meta_node*>>& out)
{
    for (const auto& child : node.children) {
        const std::wstring child_path = path.empty() ? child->tag : path + L"/" + child->tag;
        if (!child->text.empty())
            out.emplace_back(child_path, child.get());
        collect(*child, child_path, out);
    }
}

// The library's handle of one element: the element and a counted reference to the document
// it belongs to.
COM_INTERFACE(IMetadataElementHandle, "E3A76B15-90C2-4D8E-B41F-6C2D05A9F7E8") : public IUnknown
{
    STDMETHOD_(const void*, Document)() = 0;
    STDMETHOD_(meta_node*, Node)() = 0;
};

class ElementHandle final : public IMetadataElementHandle {
public:
    ElementHandle(IUnknown* document, node_ptr node) : m_document(document), m_node(std::move(node)) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != IID_IUnknown && iid != uuidof<IMetadataElementHandle>())
            return E_NOINTERFACE;
        *object = static_cast<IMetadataElementHandle*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHOD_(const void*, Document)() override { return m_document.get(); }
    STDMETHOD_(meta_node*, Node)() override { return m_node.get(); }
    const node_ptr& shared() const { return m_node; }

private:
    std::atomic<ULONG> m_refs{1};
    com_ptr<IUnknown> m_document;
    node_ptr m_node;
};

class MetadataDocument final : public IPropertySet,
                               public IMetadataElement,
                               public IMetadataDocument,
                               public IPersistStream,
                               public IClone {
public:
    MetadataDocument() : m_root(std::make_shared<meta_node>()) { m_root->tag = root_tag; }

    // ---- IUnknown ----
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IPropertySet)
            *object = static_cast<IPropertySet*>(this);
        else if (iid == uuidof<IMetadataElement>())
            *object = static_cast<IMetadataElement*>(this);
        else if (iid == uuidof<IMetadataDocument>())
            *object = static_cast<IMetadataDocument*>(this);
        else if (iid == IID_IPersist || iid == IID_IPersistStream)
            *object = static_cast<IPersistStream*>(this);
        else if (iid == IID_IClone)
            *object = static_cast<IClone*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    // ---- IPropertySet ----
    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        return com_guard([&] {
            std::vector<std::pair<std::wstring, const meta_node*>> all;
            collect(*m_root, L"", all);
            *count = static_cast<LONG>(all.size());
            return S_OK;
        });
    }

    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        VariantInit(value);
        return com_guard([&]() -> HRESULT {
            meta_node* node = find(text_of(name));
            RETURN_HR_IF(E_FAIL, node == nullptr);
            value->bstrVal = SysAllocStringLen(node->text.data(), static_cast<UINT>(node->text.size()));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, value->bstrVal);
            value->vt = VT_BSTR;
            return S_OK;
        });
    }

    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) override
    {
        RETURN_HR_IF(E_POINTER, values == nullptr);
        VariantInit(values);
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, names.vt != (VT_ARRAY | VT_BSTR) || names.parray == nullptr);
            LONG low = 0;
            LONG high = -1;
            RETURN_IF_FAILED(SafeArrayGetLBound(names.parray, 1, &low));
            RETURN_IF_FAILED(SafeArrayGetUBound(names.parray, 1, &high));
            unique_safearray out(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(high - low + 1)));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, out.get());
            for (LONG i = low; i <= high; ++i) {
                unique_bstr name;
                RETURN_IF_FAILED(SafeArrayGetElement(names.parray, &i, name.put()));
                unique_variant value;
                GetProperty(name.get(), value.get());
                LONG at = i - low;
                RETURN_IF_FAILED(SafeArrayPutElement(out.get(), &at, value.get()));
            }
            values->vt = VT_ARRAY | VT_VARIANT;
            values->parray = out.release();
            return S_OK;
        });
    }

    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override
    {
        return com_guard([&]() -> HRESULT {
            std::wstring text;
            RETURN_IF_FAILED(value_text(value, text));
            meta_node* node = make(text_of(name));
            RETURN_HR_IF(E_INVALIDARG, node == nullptr);
            node->text = std::move(text);
            return S_OK;
        });
    }

    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, names.vt != (VT_ARRAY | VT_BSTR) || values.vt != (VT_ARRAY | VT_VARIANT) ||
                                           names.parray == nullptr || values.parray == nullptr);
            LONG low = 0, high = -1, vlow = 0, vhigh = -1;
            RETURN_IF_FAILED(SafeArrayGetLBound(names.parray, 1, &low));
            RETURN_IF_FAILED(SafeArrayGetUBound(names.parray, 1, &high));
            RETURN_IF_FAILED(SafeArrayGetLBound(values.parray, 1, &vlow));
            RETURN_IF_FAILED(SafeArrayGetUBound(values.parray, 1, &vhigh));
            RETURN_HR_IF(E_INVALIDARG, high - low != vhigh - vlow);
            for (LONG i = 0; i <= high - low; ++i) {
                LONG n = low + i;
                LONG v = vlow + i;
                unique_bstr name;
                unique_variant value;
                RETURN_IF_FAILED(SafeArrayGetElement(names.parray, &n, name.put()));
                RETURN_IF_FAILED(SafeArrayGetElement(values.parray, &v, value.get()));
                RETURN_IF_FAILED(SetProperty(name.get(), *value.get()));
            }
            return S_OK;
        });
    }

    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = VARIANT_FALSE;
        com_ptr<IClone> clone = com_ptr<IPropertySet>(other).as<IClone>();
        return clone ? IsEqual(clone.get(), equal) : S_OK;
    }

    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override
    {
        RETURN_HR_IF(E_POINTER, names == nullptr || values == nullptr);
        VariantInit(names);
        VariantInit(values);
        return com_guard([&]() -> HRESULT {
            std::vector<std::pair<std::wstring, const meta_node*>> all;
            collect(*m_root, L"", all);
            const auto count = static_cast<ULONG>(all.size());
            unique_safearray name_array(SafeArrayCreateVector(VT_BSTR, 0, count));
            unique_safearray value_array(SafeArrayCreateVector(VT_VARIANT, 0, count));
            RETURN_HR_IF(E_OUTOFMEMORY, !name_array || !value_array);
            for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
                const auto& [path, node] = all[static_cast<std::size_t>(i)];
                unique_bstr text;
                RETURN_IF_FAILED(to_bstr(path, text.put()));
                RETURN_IF_FAILED(SafeArrayPutElement(name_array.get(), &i, text.get()));
                unique_variant value;
                RETURN_IF_FAILED(to_bstr(node->text, &value.get()->bstrVal));
                value.get()->vt = VT_BSTR;
                RETURN_IF_FAILED(SafeArrayPutElement(value_array.get(), &i, value.get()));
            }
            names->vt = VT_ARRAY | VT_BSTR;
            names->parray = name_array.release();
            values->vt = VT_ARRAY | VT_VARIANT;
            values->parray = value_array.release();
            return S_OK;
        });
    }

    // Removes the element at the path with everything below it.
    STDMETHOD(RemoveProperty)(BSTR name) override
    {
        return com_guard([&]() -> HRESULT {
            std::vector<std::wstring> steps;
            if (!split_path(text_of(name), steps))
                return S_FALSE;
            meta_node* parent = m_root.get();
            for (std::size_t i = 0; i + 1 < steps.size() && parent != nullptr; ++i)
                parent = first_child(*parent, steps[i]);
            if (parent == nullptr)
                return S_FALSE;
            for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
                if ((*it)->tag == steps.back()) {
                    parent->children.erase(it);
                    return S_OK;
                }
            }
            return S_FALSE;
        });
    }

    // ---- IMetadataElement ----
    STDMETHOD(SetAttribute)(BSTR path, BSTR name, VARIANT value, LONG) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, text_of(name).empty() || value.vt != VT_BSTR);
            meta_node* node = make(text_of(path));
            RETURN_HR_IF(E_INVALIDARG, node == nullptr);
            set_attribute_of(*node, text_of(name), text_of(value.bstrVal));
            return S_OK;
        });
    }

    // ---- IMetadataDocument ----
    STDMETHOD(get_Xml)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        return com_guard([&] {
            xml_node root;
            to_xml(*m_root, root);
            return to_bstr(write_xml(root, false), text);
        });
    }

    STDMETHOD(put_Xml)(BSTR text) override
    {
        return com_guard([&]() -> HRESULT {
            xml_node root;
            std::wstring error;
            RETURN_HR_IF(E_FAIL, !parse_xml(text_of(text), root, error) || root.tag != root_tag);
            m_root = from_xml(root);
            return S_OK;
        });
    }

    STDMETHOD(get_Root)(IUnknown** element) override { return handle(m_root, element); }

    STDMETHOD(FindElement)(BSTR path, IUnknown** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        return com_guard([&]() -> HRESULT {
            std::vector<std::wstring> steps;
            RETURN_HR_IF(E_INVALIDARG, !split_path(text_of(path), steps));
            node_ptr node = m_root;
            for (const auto& step : steps) {
                node = first_child_ptr(*node, step);
                if (!node)
                    return S_OK;
            }
            return handle(node, element);
        });
    }

    STDMETHOD(GetElementName)(IUnknown* element, BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        return to_bstr(node->tag, name);
    }

    STDMETHOD(GetChildCount)(IUnknown* element, LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = 0;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        *count = static_cast<LONG>(node->children.size());
        return S_OK;
    }

    STDMETHOD(GetChild)(IUnknown* element, LONG index, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || !in_range(*node, index));
        return handle(node->children[static_cast<std::size_t>(index)], child);
    }

    STDMETHOD(FindChild)(IUnknown* element, BSTR name, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        node_ptr found = first_child_ptr(*node, text_of(name));
        return found ? handle(found, child) : S_OK;
    }

    STDMETHOD(FindChildByAttribute)(IUnknown* element, BSTR name, BSTR attribute, BSTR value, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        return com_guard([&]() -> HRESULT {
            const std::wstring tag = text_of(name);
            const std::wstring key = text_of(attribute);
            const std::wstring wanted = text_of(value);
            for (const auto& candidate : node->children) {
                const std::wstring* held = attribute_of(*candidate, key);
                if (candidate->tag == tag && held != nullptr && *held == wanted)
                    return handle(candidate, child);
            }
            return S_OK;
        });
    }

    STDMETHOD(GetElementText)(IUnknown* element, VARIANT* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        VariantInit(text);
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        RETURN_IF_FAILED(to_bstr(node->text, &text->bstrVal));
        text->vt = VT_BSTR;
        return S_OK;
    }

    STDMETHOD(GetAttributeCount)(IUnknown* element, LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = 0;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        *count = static_cast<LONG>(node->attributes.size());
        return S_OK;
    }

    STDMETHOD(SetElementText)(IUnknown* element, VARIANT text) override
    {
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || text.vt != VT_BSTR);
        return com_guard([&] {
            node->text = text_of(text.bstrVal);
            return S_OK;
        });
    }

    STDMETHOD(InsertChild)(IUnknown* parent, BSTR name, LONG position, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        meta_node* node = own(parent);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || text_of(name).empty());
        RETURN_HR_IF(E_INVALIDARG, depth_of(node) >= max_metadata_depth);
        return com_guard([&] {
            auto made = std::make_shared<meta_node>();
            made->tag = text_of(name);
            const bool append = position < 0 || static_cast<std::size_t>(position) >= node->children.size();
            node->children.insert(append ? node->children.end() : node->children.begin() + position, made);
            return handle(made, child);
        });
    }

    STDMETHOD(MoveChild)(IUnknown* parent, LONG from, LONG to, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        meta_node* node = own(parent);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || !in_range(*node, from) || !in_range(*node, to));
        return com_guard([&] {
            node_ptr moved = node->children[static_cast<std::size_t>(from)];
            node->children.erase(node->children.begin() + from);
            node->children.insert(node->children.begin() + to, moved);
            return handle(moved, child);
        });
    }

    STDMETHOD(GetAttributeName)(IUnknown* element, LONG index, BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || index < 0 || static_cast<std::size_t>(index) >= node->attributes.size());
        return to_bstr(node->attributes[static_cast<std::size_t>(index)].first, name);
    }

    STDMETHOD(RemoveChild)(IUnknown* parent, LONG index) override
    {
        meta_node* node = own(parent);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || !in_range(*node, index));
        node->children.erase(node->children.begin() + index);
        return S_OK;
    }

    STDMETHOD(RemoveAttribute)(IUnknown* element, BSTR name) override
    {
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        const std::wstring key = text_of(name);
        for (auto it = node->attributes.begin(); it != node->attributes.end(); ++it) {
            if (it->first == key) {
                node->attributes.erase(it);
                return S_OK;
            }
        }
        return S_FALSE;
    }

    STDMETHOD(RemoveChildren)(IUnknown* element) override
    {
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        node->children.clear();
        return S_OK;
    }

    STDMETHOD(GetAttribute)(IUnknown* element, BSTR name, BSTR* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr);
        const std::wstring* held = attribute_of(*node, text_of(name));
        return held ? to_bstr(*held, value) : S_FALSE;
    }

    STDMETHOD(SetAttribute)(IUnknown* element, BSTR name, VARIANT value) override
    {
        meta_node* node = own(element);
        RETURN_HR_IF(E_INVALIDARG, node == nullptr || text_of(name).empty() || value.vt != VT_BSTR);
        return com_guard([&] {
            set_attribute_of(*node, text_of(name), text_of(value.bstrVal));
            return S_OK;
        });
    }

    STDMETHOD(PrepareUpdate)(LONG) override { return S_OK; }

    // ---- IPersistStream ----
    STDMETHOD(GetClassID)(CLSID* clsid) override
    {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        *clsid = CLSID_MetadataDocument;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_OK; }

    STDMETHOD(Load)(IStream* stream) override
    {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version != stream_version);
        unique_bstr text;
        RETURN_IF_FAILED(ReadString(stream, text.put()));
        return put_Xml(text.get());
    }

    STDMETHOD(Save)(IStream* stream, BOOL) override
    {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        unique_bstr text;
        RETURN_IF_FAILED(get_Xml(text.put()));
        RETURN_IF_FAILED(AfStreamWrite(stream, stream_version));
        return WriteString(stream, text.get());
    }

    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override
    {
        RETURN_HR_IF(E_POINTER, size == nullptr);
        unique_bstr text;
        RETURN_IF_FAILED(get_Xml(text.put()));
        size->QuadPart = sizeof(SHORT) + sizeof(LONG) + 2ull * SysStringLen(text.get());
        return S_OK;
    }

    // ---- IClone ----
    STDMETHOD(Clone)(IClone** clone) override
    {
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        return com_guard([&]() -> HRESULT {
            auto* made = new (std::nothrow) MetadataDocument;
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
            made->m_root = copy_tree(*m_root);
            made->AddRef();
            *clone = static_cast<IClone*>(made);
            return S_OK;
        });
    }

    STDMETHOD(Assign)(IClone* source) override
    {
        MetadataDocument* other = from(source);
        RETURN_HR_IF(E_INVALIDARG, other == nullptr);
        return com_guard([&] {
            m_root = copy_tree(*other->m_root);
            return S_OK;
        });
    }

    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        MetadataDocument* document = from(other);
        *equal = document != nullptr && equal_trees(*m_root, *document->m_root) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override
    {
        RETURN_HR_IF(E_POINTER, identical == nullptr);
        *identical = from(other) == this ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    ~MetadataDocument() = default;

    IUnknown* identity() { return static_cast<IPropertySet*>(this); }

    static MetadataDocument* from(IClone* object)
    {
        com_ptr<IMetadataDocument> document = com_ptr<IClone>(object).as<IMetadataDocument>();
        return document ? static_cast<MetadataDocument*>(document.get()) : nullptr;
    }

    HRESULT handle(const node_ptr& node, IUnknown** element)
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        auto* made = new (std::nothrow) ElementHandle(identity(), node);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
        *element = made;
        return S_OK;
    }

    // The element behind a handle of this document, or null.
    meta_node* own(IUnknown* element)
    {
        com_ptr<IMetadataElementHandle> handle = com_ptr<IUnknown>(element).as<IMetadataElementHandle>();
        if (!handle || handle->Document() != identity())
            return nullptr;
        return handle->Node();
    }

    static bool in_range(const meta_node& node, LONG index)
    {
        return index >= 0 && static_cast<std::size_t>(index) < node.children.size();
    }

    // How deep below the root `node` lies; max_metadata_depth when it is not in the tree.
    int depth_of(const meta_node* node) const
    {
        int found = max_metadata_depth;
        walk_depth(*m_root, node, 0, found);
        return found;
    }
    static void walk_depth(const meta_node& at, const meta_node* node, int depth, int& found)
    {
        if (&at == node) {
            found = depth;
            return;
        }
        for (const auto& child : at.children)
            if (found == max_metadata_depth)
                walk_depth(*child, node, depth + 1, found);
    }

    meta_node* find(const std::wstring& path) const
    {
        std::vector<std::wstring> steps;
        if (!split_path(path, steps))
            return nullptr;
        meta_node* node = m_root.get();
        for (const auto& step : steps) {
            node = first_child(*node, step);
            if (node == nullptr)
                return nullptr;
        }
        return node;
    }

    meta_node* make(const std::wstring& path)
    {
        std::vector<std::wstring> steps;
        if (!split_path(path, steps))
            return nullptr;
        meta_node* node = m_root.get();
        for (const auto& step : steps) {
            meta_node* next = first_child(*node, step);
            if (next == nullptr) {
                auto made = std::make_shared<meta_node>();
                made->tag = step;
                node->children.push_back(made);
                next = made.get();
            }
            node = next;
        }
        return node;
    }

    std::atomic<ULONG> m_refs{0};
    node_ptr m_root;
};

const class_registrar registrar(CLSID_MetadataDocument, [](REFIID iid, void** object) -> HRESULT {
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    auto* made = new (std::nothrow) MetadataDocument;
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
    made->AddRef();
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
});

}  // namespace

}  // namespace framework
