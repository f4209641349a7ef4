// The metadata component's document: an element tree under the root "metadata", offered as
// a property set (element paths and their texts), through the element interface and the
// document interface, and as XML text. The tree is written into the bag slot "Xml" when
// the bag is next looked at (a stream, a clone, a comparison), not at every change, so
// that an update of many elements writes the document once. Its stream form is thus the
// framework object's: an int16 version (1), then the bag holding the document's XML text.
#include <memory>
#include <optional>
#include <vector>

#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/property_set_arrays.h"
#include "host/framework/metadata_interfaces.h"
#include "host/framework/xml_text.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

constexpr wchar_t root_tag[] = L"metadata";
constexpr wchar_t xml_slot[] = L"Xml";

struct md_node {
    std::wstring tag;
    // How far below the root the element lies (the root is 0); an element keeps its depth,
    // since it only ever moves among its siblings.
    int depth = 0;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::wstring text;
    std::vector<std::shared_ptr<md_node>> children;
};

std::wstring bstr_text(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

// The text a value stands for: a BSTR as it is, empty and null as empty, other simple
// values as their text. Objects and arrays are refused.
HRESULT variant_text(const VARIANT& value, std::wstring& text)
{
    text.clear();
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return S_OK;
    if (value.vt == VT_BSTR) {
        text = bstr_text(value.bstrVal);
        return S_OK;
    }
    RETURN_HR_IF(E_INVALIDARG, value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH || (value.vt & VT_ARRAY));
    unique_variant converted;
    RETURN_HR_IF(E_INVALIDARG, FAILED(VariantChangeType(converted.get(), const_cast<VARIANT*>(&value), 0, VT_BSTR)));
    text = bstr_text(converted.get()->bstrVal);
    return S_OK;
}

// The steps of a path below the root; none for a path with an empty step (an empty path
// among them) or one deeper than max_metadata_depth.
std::optional<std::vector<std::wstring>> split_path(std::wstring_view path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    for (const wchar_t c : path) {
        if (c != L'/') {
            part += c;
            continue;
        }
        if (part.empty())
            return std::nullopt;
        parts.push_back(std::move(part));
        part.clear();
    }
    if (part.empty() || parts.size() >= static_cast<std::size_t>(max_metadata_depth))
        return std::nullopt;
    parts.push_back(std::move(part));
    return parts;
}

// The parser stops at max_xml_depth, which is no deeper than the document's own limit.
static_assert(max_xml_depth <= max_metadata_depth);

std::shared_ptr<md_node> from_xml(const xml_node& source, int depth)
{
    auto node = std::make_shared<md_node>();
    node->tag = source.tag;
    node->depth = depth;
    node->attributes = source.attributes;
    node->text = source.text;
    for (const auto& child : source.children)
        node->children.push_back(from_xml(*child, depth + 1));
    return node;
}

void to_xml(const md_node& source, xml_node& target)
{
    target.tag = source.tag;
    target.attributes = source.attributes;
    target.text = source.text;
    for (const auto& child : source.children)
        to_xml(*child, target.add_child(child->tag));
}

// The IUnknown of a small object that offers the one interface `I`: it is made holding its
// creator's reference and deletes itself with the last.
template <class I>
class single_interface : public I {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != IID_IUnknown && iid != uuidof<I>())
            return E_NOINTERFACE;
        *object = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~single_interface() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// Hands out the node behind an element handle, and the document it belongs to.
COM_INTERFACE(IMetadataNode, "8B2E6F13-7D4A-4C90-A5E1-3F9C2D7B6A08") : public IUnknown
{
    STDMETHOD_(std::shared_ptr<md_node>, Node)() = 0;
    STDMETHOD_(const void*, Document)() = 0;
};

class element_handle final : public single_interface<IMetadataNode> {
public:
    element_handle(std::weak_ptr<md_node> node, const void* document) : m_node(std::move(node)), m_document(document) {}

    STDMETHOD_(std::shared_ptr<md_node>, Node)() override { return m_node.lock(); }
    STDMETHOD_(const void*, Document)() override { return m_document; }

private:
    ~element_handle() = default;
    std::weak_ptr<md_node> m_node;
    const void* m_document;
};

// An element as an XML node; it reads the element when asked, and fails once the element
// has left its document.
class dom_node final : public single_interface<IXMLDOMNode> {
public:
    explicit dom_node(std::weak_ptr<md_node> node) : m_node(std::move(node)) {}

    STDMETHOD(get_xml)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        const std::shared_ptr<md_node> node = m_node.lock();
        RETURN_HR_IF(E_FAIL, !node);
        try {
            xml_node element;
            to_xml(*node, element);
            const std::wstring xml = write_xml(element, false);
            *text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
            return *text ? S_OK : E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    ~dom_node() = default;
    std::weak_ptr<md_node> m_node;
};

class MetadataDocument final : public object_base,
                               public IPropertySet,
                               public IMetadataElement,
                               public IMetadataDocument,
                               public IMetadataXml,
                               public IXmlPropertyNodes,
                               public IXmlPropertyLoad {
public:
    MetadataDocument() : object_base(CLSID_MetadataDocument), m_root(fresh_root()) { mirror(); }
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD_(property_bag*, Bag)() override
    {
        sync();
        return &m_bag;
    }
    STDMETHOD(Clone)(IClone** clone) override
    {
        sync();
        return object_base::Clone(clone);
    }
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override
    {
        sync();
        return object_base::Save(stream, clear_dirty);
    }
    STDMETHOD(Serialize)(IXMLSerializeData* data) override
    {
        sync();
        return object_base::Serialize(data);
    }

    STDMETHOD(BagLoaded)() override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring* text = m_bag.get_text(xml_slot);
            if (text == nullptr || text->empty()) {
                m_root = fresh_root();
                m_dirty = true;
                return S_OK;
            }
            xml_node parsed;
            std::wstring error;
            RETURN_HR_IF(E_FAIL, !parse_xml(*text, parsed, error) || parsed.tag != root_tag);
            m_root = from_xml(parsed, 0);
            // The bag is written again in the document's own form, so that documents of one
            // tree compare equal however their text was laid out.
            m_dirty = true;
            return S_OK;
        });
    }

    // ---- IPropertySet ----
    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        std::vector<std::pair<std::wstring, std::wstring>> all;
        collect(*m_root, L"", all);
        *count = static_cast<LONG>(all.size());
        return S_OK;
    }
    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        VariantInit(value);
        // A missing element is an empty value, not a failure: a document answers every key.
        const std::wstring path = bstr_text(name);
        const std::shared_ptr<md_node> node = path.empty() ? nullptr : find(path);
        if (!node)
            return S_OK;
        value->bstrVal = SysAllocStringLen(node->text.data(), static_cast<UINT>(node->text.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, value->bstrVal);
        value->vt = VT_BSTR;
        return S_OK;
    }
    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) override
    {
        return com_guard([&] {
            return framework_detail::get_properties(names, values,
                                                    [this](BSTR name, VARIANT* value) { return GetProperty(name, value); });
        });
    }
    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override
    {
        return com_guard([&]() -> HRESULT {
            std::wstring text;
            RETURN_IF_FAILED(variant_text(value, text));
            const std::shared_ptr<md_node> node = make(bstr_text(name));
            RETURN_HR_IF(E_INVALIDARG, !node);
            node->text = std::move(text);
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) override
    {
        return com_guard([&] {
            return framework_detail::set_properties(names, values,
                                                    [this](BSTR name, const VARIANT& value) { return SetProperty(name, value); });
        });
    }
    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        return object_base::IsEqual(other ? com_ptr<IPropertySet>(other).as<IClone>().get() : nullptr, equal);
    }
    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override
    {
        return com_guard([&]() -> HRESULT {
            std::vector<std::pair<std::wstring, std::wstring>> all;
            collect(*m_root, L"", all);
            return framework_detail::all_properties(
                static_cast<ULONG>(all.size()), names, values,
                [&all](std::size_t i, unique_bstr& name, VARIANT& value) -> HRESULT {
                    const auto& [path, text] = all[i];
                    name.reset(SysAllocString(path.c_str()));
                    value.vt = VT_BSTR;
                    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                    RETURN_HR_IF(E_OUTOFMEMORY, !name || value.bstrVal == nullptr);
                    return S_OK;
                });
        });
    }
    STDMETHOD(RemoveProperty)(BSTR name) override
    {
        return com_guard([&]() -> HRESULT {
            const auto split = split_path(bstr_text(name));
            if (!split)
                return S_FALSE;
            const auto& parts = *split;
            std::shared_ptr<md_node> parent = m_root;
            for (std::size_t i = 0; i + 1 < parts.size() && parent; ++i)
                parent = child_named(*parent, parts[i]);
            if (!parent)
                return S_FALSE;
            auto& children = parent->children;
            for (auto it = children.begin(); it != children.end(); ++it) {
                if ((*it)->tag == parts.back()) {
                    children.erase(it);
                    mirror();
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
            RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0);
            std::wstring text;
            RETURN_IF_FAILED(variant_text(value, text));
            const std::shared_ptr<md_node> node = make(bstr_text(path));
            RETURN_HR_IF(E_INVALIDARG, !node);
            set_attribute(*node, bstr_text(name), std::move(text));
            mirror();
            return S_OK;
        });
    }

    // ---- IMetadataDocument ----
#define VORN_RESERVED(place) \
    STDMETHOD(Reserved##place)() override { return E_NOTIMPL; }
    VORN_RESERVED(4)
    VORN_RESERVED(5)
    VORN_RESERVED(6)
    VORN_RESERVED(12)
    VORN_RESERVED(14)
    VORN_RESERVED(18)
    VORN_RESERVED(20)
    VORN_RESERVED(22)
    VORN_RESERVED(26)
    VORN_RESERVED(27)
    VORN_RESERVED(28)
    VORN_RESERVED(29)
    VORN_RESERVED(30)
    VORN_RESERVED(31)
    VORN_RESERVED(32)
    VORN_RESERVED(33)
    VORN_RESERVED(34)
    VORN_RESERVED(35)
    VORN_RESERVED(36)
    VORN_RESERVED(37)
    VORN_RESERVED(38)
    VORN_RESERVED(39)
#undef VORN_RESERVED

    STDMETHOD(FindElement)(BSTR path, IUnknown** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring text = bstr_text(path);
            if (text.empty())
                return hand_out(m_root, element);
            RETURN_HR_IF(E_INVALIDARG, !split_path(text));
            return hand_out(find(text), element);
        });
    }
    STDMETHOD(GetElementName)(IUnknown* element, BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        *name = SysAllocStringLen(node->tag.data(), static_cast<UINT>(node->tag.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(GetChildCount)(IUnknown* element, LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = 0;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        *count = static_cast<LONG>(node->children.size());
        return S_OK;
    }
    STDMETHOD(GetChild)(IUnknown* element, LONG index, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node || index < 0 || static_cast<std::size_t>(index) >= node->children.size());
        return com_guard([&] { return hand_out(node->children[static_cast<std::size_t>(index)], child); });
    }
    STDMETHOD(GetChildByName)(IUnknown* element, BSTR name, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        return com_guard([&] { return hand_out(child_named(*node, bstr_text(name)), child); });
    }
    STDMETHOD(GetElementText)(IUnknown* element, VARIANT* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        VariantInit(text);
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        text->bstrVal = SysAllocStringLen(node->text.data(), static_cast<UINT>(node->text.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text->bstrVal);
        text->vt = VT_BSTR;
        return S_OK;
    }
    STDMETHOD(SetElementText)(IUnknown* element, VARIANT text) override
    {
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        return com_guard([&]() -> HRESULT {
            std::wstring value;
            RETURN_IF_FAILED(variant_text(text, value));
            node->text = std::move(value);
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(InsertChild)(IUnknown* parent, BSTR name, LONG position, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node || SysStringLen(name) == 0 || node->depth >= max_metadata_depth);
        return com_guard([&] {
            auto made = std::make_shared<md_node>();
            made->tag = bstr_text(name);
            made->depth = node->depth + 1;
            auto& children = node->children;
            const bool append = position < 0 || static_cast<std::size_t>(position) >= children.size();
            children.insert(append ? children.end() : children.begin() + position, made);
            mirror();
            return hand_out(made, child);
        });
    }
    STDMETHOD(MoveChild)(IUnknown* parent, LONG from, LONG to, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node);
        auto& children = node->children;
        const auto size = static_cast<LONG>(children.size());
        RETURN_HR_IF(E_INVALIDARG, from < 0 || from >= size || to < 0 || to >= size);
        return com_guard([&] {
            auto moved = children[static_cast<std::size_t>(from)];
            children.erase(children.begin() + from);
            children.insert(children.begin() + to, moved);
            mirror();
            return hand_out(moved, child);
        });
    }
    STDMETHOD(RemoveChild)(IUnknown* parent, LONG index) override
    {
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node || index < 0 || static_cast<std::size_t>(index) >= node->children.size());
        return com_guard([&] {
            node->children.erase(node->children.begin() + index);
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(RemoveChildren)(IUnknown* element) override
    {
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        return com_guard([&] {
            node->children.clear();
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(GetAttribute)(IUnknown* element, BSTR name, BSTR* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        const std::wstring wanted = bstr_text(name);
        for (const auto& [key, text] : node->attributes) {
            if (key == wanted) {
                *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                return *value ? S_OK : E_OUTOFMEMORY;
            }
        }
        return S_FALSE;
    }
    STDMETHOD(SetElementAttribute)(IUnknown* element, BSTR name, VARIANT value) override
    {
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node || SysStringLen(name) == 0);
        return com_guard([&]() -> HRESULT {
            std::wstring text;
            RETURN_IF_FAILED(variant_text(value, text));
            set_attribute(*node, bstr_text(name), std::move(text));
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(FindChildByAttribute)(IUnknown* parent, BSTR name, BSTR value, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node);
        const std::wstring key = bstr_text(name);
        const std::wstring wanted = bstr_text(value);
        return com_guard([&]() -> HRESULT {
            for (const auto& candidate : node->children) {
                for (const auto& [k, text] : candidate->attributes) {
                    if (k == key && text == wanted)
                        return hand_out(candidate, child);
                }
            }
            return S_OK;
        });
    }
    STDMETHOD(Prepare)(LONG) override
    {
        if (!m_root)
            m_root = fresh_root();
        return S_OK;
    }

    // ---- IMetadataXml ----
    STDMETHOD(get_Xml)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring xml = write_text();
            *text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
            return *text ? S_OK : E_OUTOFMEMORY;
        });
    }
    STDMETHOD(put_Xml)(BSTR text) override
    {
        // An empty slot stands for a fresh document in a stream, but an empty text is no XML.
        RETURN_HR_IF(E_FAIL, SysStringLen(text) == 0);
        return com_guard([&]() -> HRESULT {
            property_bag bag;
            bag.set_text(xml_slot, bstr_text(text));
            return replace_bag(this, std::move(bag));
        });
    }

    // ---- IXmlPropertyNodes, IXmlPropertyLoad ----
    STDMETHOD(GetNode)(BSTR path, IUnknown** node) override
    {
        RETURN_HR_IF(E_POINTER, node == nullptr);
        *node = nullptr;
        return com_guard([&]() -> HRESULT {
            constexpr std::wstring_view root_path = L"/metadata";
            const std::wstring text = bstr_text(path);
            const std::wstring_view view = text;
            RETURN_HR_IF(E_INVALIDARG, view.substr(0, root_path.size()) != root_path);
            const std::wstring_view rest = view.substr(root_path.size());
            std::shared_ptr<md_node> found = m_root;
            if (!rest.empty()) {
                RETURN_HR_IF(E_INVALIDARG, rest.front() != L'/' || !split_path(rest.substr(1)));
                found = find(rest.substr(1));
            }
            if (found)
                *node = static_cast<IXMLDOMNode*>(new dom_node(found));
            return S_OK;
        });
    }
    STDMETHOD(LoadXml)(BSTR text) override { return put_Xml(text); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IPropertySet)
            return static_cast<IPropertySet*>(this);
        if (iid == uuidof<IMetadataElement>())
            return static_cast<IMetadataElement*>(this);
        if (iid == uuidof<IMetadataDocument>())
            return static_cast<IMetadataDocument*>(this);
        if (iid == uuidof<IMetadataXml>())
            return static_cast<IMetadataXml*>(this);
        if (iid == uuidof<IXmlPropertyNodes>())
            return static_cast<IXmlPropertyNodes*>(this);
        if (iid == uuidof<IXmlPropertyLoad>())
            return static_cast<IXmlPropertyLoad*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_json() const noexcept override { return false; }

private:
    static std::shared_ptr<md_node> fresh_root()
    {
        auto root = std::make_shared<md_node>();
        root->tag = root_tag;
        return root;
    }
    static std::shared_ptr<md_node> child_named(const md_node& node, std::wstring_view name)
    {
        for (const auto& child : node.children)
            if (child->tag == name)
                return child;
        return nullptr;
    }
    static void set_attribute(md_node& node, std::wstring name, std::wstring value)
    {
        for (auto& [key, text] : node.attributes) {
            if (key == name) {
                text = std::move(value);
                return;
            }
        }
        node.attributes.emplace_back(std::move(name), std::move(value));
    }
    // Every element with text, by its path below the root, in document order.
    static void collect(const md_node& node, const std::wstring& path, std::vector<std::pair<std::wstring, std::wstring>>& all)
    {
        if (!path.empty() && !node.text.empty())
            all.emplace_back(path, node.text);
        for (const auto& child : node.children)
            collect(*child, path.empty() ? child->tag : path + L"/" + child->tag, all);
    }

    // The element at `path`, or null (also for a path that is no element path).
    std::shared_ptr<md_node> find(std::wstring_view path) const
    {
        const auto parts = split_path(path);
        if (!parts)
            return nullptr;
        std::shared_ptr<md_node> node = m_root;
        for (const auto& part : *parts) {
            node = child_named(*node, part);
            if (!node)
                return nullptr;
        }
        return node;
    }
    // The element at `path`, made with its ancestors where missing; null for a path that is
    // no element path.
    std::shared_ptr<md_node> make(std::wstring_view path)
    {
        const auto parts = split_path(path);
        if (!parts)
            return nullptr;
        std::shared_ptr<md_node> node = m_root;
        for (const auto& part : *parts) {
            std::shared_ptr<md_node> next = child_named(*node, part);
            if (!next) {
                next = std::make_shared<md_node>();
                next->tag = part;
                next->depth = node->depth + 1;
                node->children.push_back(next);
            }
            node = next;
        }
        return node;
    }
    std::shared_ptr<md_node> node_of(IUnknown* element) const
    {
        com_ptr<IMetadataNode> handle;
        if (element == nullptr || FAILED(element->QueryInterface(handle.put())) || handle->Document() != this)
            return nullptr;
        // Only the tree owns its nodes: one that left it is gone, and its handle finds none.
        return handle->Node();
    }
    HRESULT hand_out(const std::shared_ptr<md_node>& node, IUnknown** element) const
    {
        if (!node)
            return S_OK;
        *element = new element_handle(node, this);
        return S_OK;
    }
    std::wstring write_text() const
    {
        xml_node root;
        to_xml(*m_root, root);
        return write_xml(root, false);
    }
    void mirror() noexcept { m_dirty = true; }
    // The bag's copy of the tree brought up to date; left as it was when out of memory.
    void sync() noexcept
    {
        if (!m_dirty)
            return;
        try {
            m_bag.set_text(xml_slot, write_text());
            m_dirty = false;
        } catch (...) {
        }
    }

    std::shared_ptr<md_node> m_root;
    bool m_dirty = true;
};

const class_registrar registrar(CLSID_MetadataDocument,
                                [](REFIID iid, void** object) { return create_object<MetadataDocument>(iid, object); });
const class_registrar xml_property_set_registrar(
    CLSID_XmlPropertySet, [](REFIID iid, void** object) { return create_object<MetadataDocument>(iid, object); });

}  // namespace

}  // namespace framework
