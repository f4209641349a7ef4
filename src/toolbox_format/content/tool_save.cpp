// The tool save: the staging, the head, the parameter records and the commit.
#include "toolbox_format/content/tool_save.h"

#include <mutex>
#include <utility>

#include "runtime_support/zip_tool_records.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_metadata.h"
#include "toolbox_format/content/tool_save_internal.h"
#include "toolbox_format/content/parameter_records.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/toolbox_edits.h"

namespace lib_utbx {
namespace {

using namespace save_detail;

const utbx::error_type& unexpected()
{
    static const utbx::error_type error{1, L"unexpected error"};
    return error;
}

// A new member `key` of `parent` placed right before its child `before`, or at the end when
// it has none.
tnode insert_before(const tnode& parent, std::wstring_view key, std::wstring_view before)
{
    // Only direct children of `parent` are searched. With members "helpcontent", "displayname",
    // placing "description" before "helpcontent" gives "description", "helpcontent",
    // "displayname"; without "helpcontent" it goes last. The node returned refers to the element
    // inside the tree, so filling it changes the tree.
    ptree& tree = *parent.node();
    const auto found = tree.find(std::wstring(before));
    const auto at = found == tree.not_found() ? tree.end() : tree.to_iterator(found);
    const auto made = tree.insert(at, ptree::value_type(std::wstring(key), ptree()));
    return tnode(parent.owner(), &made->second);
}

// The toolbox's storage as the parts of a save see it: it asks the storage to hold its
// changes before the first one, so that a save that changes nothing leaves the storage as
// it found it (and costs no discard), and it knows whether anything is held.
class staging_storage final : public toolbox_io {
public:
    // Keeps only a reference: the wrapped storage has to outlive this object.
    explicit staging_storage(toolbox_io& inner) : m_inner(inner) {}

    bool changed() const { return m_changed; }

    bool initialize(std::wstring_view path, bool create) override { return m_inner.initialize(path, create); }
    std::wstring path() const override { return m_inner.path(); }
    bool exists(std::wstring_view entry) override { return m_inner.exists(entry); }
    bool remove(std::wstring_view entry) override
    {
        // Called before the result is known, so changed() means that a change was attempted, not
        // that it succeeded.
        change();
        return m_inner.remove(entry);
    }
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override
    {
        return m_inner.enumerate(visitor, prefix);
    }
    std::wstring enumerate_root(const entry_visitor& visitor) override { return m_inner.enumerate_root(visitor); }
    std::unique_ptr<std::istream> open_read(std::wstring_view entry, utbx::error_type& error) override
    {
        return m_inner.open_read(entry, error);
    }
    utbx::error_type make_directory(std::wstring_view path, bool replace) override
    {
        change();
        return m_inner.make_directory(path, replace);
    }
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override
    {
        change();
        return m_inner.rename(from, to);
    }
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry, utbx::error_type& error, bool overwrite) override
    {
        change();
        return m_inner.open_write(entry, error, overwrite);
    }
    bool holds(std::wstring_view entry, std::string_view bytes) override { return m_inner.holds(entry, bytes); }
    // Does nothing on purpose: the first changing call starts the holding, so code that announces
    // changes but makes none still leaves changed() false.
    void begin_changes() override {}
    // Does not reset the flag: changed() stays true after a commit, so it cannot tell whether
    // changes are still waiting.
    utbx::error_type commit_changes() override { return m_inner.commit_changes(); }
    void discard_changes() override { m_inner.discard_changes(); }

private:
    void change()
    {
        // The flag is set after begin_changes returns. If that call throws, changed() stays false
        // and no discard is made for a holding that never began.
        if (!m_changed)
            m_inner.begin_changes();
        m_changed = true;
    }

    toolbox_io& m_inner;
    bool m_changed = false;
};

// The copies a save works on, made from the cached entry under the lock.
struct staged_tool {
    // Needs a cached entry whose content and document are not null; save_staged checks both first.
    // The storage is shared by pointer, while the content record, the tree and the text table are
    // copied, so a failed save leaves the cached ones as they were.
    explicit staged_tool(const tool_cache_entry& cached)
    {
        entry.loaded = cached.loaded;
        entry.language = cached.language;
        entry.storage = cached.storage;
        entry.content = copy_tool_content(*cached.content);
        tree.root().assign(cached.document->root());
        if (cached.resources != nullptr)
            table = *cached.resources;
        // These pointers lead into this same object, so it must stay where it was built. A copied
        // or moved staged_tool would keep pointing at the tree and table of the old one, which is
        // why save_staged holds it by unique_ptr.
        entry.document = &tree;
        entry.resources = &table;
        entry.ref_count = 0;
    }
    document tree{document::json};
    rc_resources table;
    tool_cache_entry entry;
};

// Where the entry's table is kept: slot 4 under the tool's key. A tool that had no
// resource file shares the loader's empty table; a saved table of its own is entered there.
void install_table(tool_cache_entry& entry, rc_resources& table)
{
    const std::wstring key = tool_cache_key(entry.content->path, tool_resources_file);
    tool_resources_map& cache = *tool_resources_cache(clear_tool_resources);
    const auto it = cache.find(key);
    // Compares addresses, not just keys: only when the entry already uses the table in its own
    // slot is that table overwritten in place, which keeps entry.resources valid. The shared empty
    // table is never written to here; the entry is pointed at a new slot instead.
    if (it != cache.end() && &it->second == entry.resources) {
        it->second = std::move(table);
        return;
    }
    if (entry.detached)
        return;
    entry.resources = &cache.insert_or_assign(key, std::move(table)).first->second;
}

// Writes the record's files as the mask says: "tool.content.rc" and then "tool.content",
// each after the old entry is removed (an entry that is not there needs no removal).
utbx::error_type write_tool_files(staged_tool& staged, tool_change_flags flags)
{
    toolbox_io& storage = *staged.entry.storage;
    const std::wstring& folder = staged.entry.content->path;
    const auto replace = [&](std::wstring_view file, const auto& write) -> utbx::error_type {
        const std::wstring path = join_path(folder, file);
        // Existence is asked first because a false from remove could otherwise also mean that
        // there was nothing to remove. Only an existing entry that stays put is an error.
        if (storage.exists(path) && !storage.remove(path))
            return {1, L", cannot delete:" + path};
        return write(path);
    };
    if ((flags & write_tool_resources) != 0) {
        utbx::error_type error = replace(tool_resources_file, [&](const std::wstring& path) {
            return staged.table.save(storage, path);
        });
        if (error.failed())
            return error;
    }
    // Written without testing a flag: the caller has already checked write_tool_content.
    return replace(tool_content_file, [&](const std::wstring& path) { return staged.tree.save(storage, path); });
}

// The staged parts, in order: head, then the kind's part.
utbx::error_type run_parts(IUnknown* tool, staged_tool& staged, tool_change_flags& flags, save_followups& followups)
{
    // The head comes first, so its failure, such as an empty display name, ends the save before
    // the kind's part has touched any storage entry.
    if (utbx::error_type error = update_tool_head(tool, staged.entry, flags); error.failed())
        return error;
    switch (staged.entry.content->type) {
    case function_tool_kind: {
        const com_ptr<IGPFunctionTool> function = query<IGPFunctionTool>(tool);
        // A tool object without this interface has no function part to compare. The save goes on
        // with what the head changed.
        if (!function)
            return {};
        return update_function_part(function.get(), staged.entry, flags, &followups);
    }
    case model_tool_kind:
        return update_model_part(tool, staged.entry, flags, &followups);
    case script_tool_kind:
        return update_script_part(tool, staged.entry, flags, &followups);
    case server_tool_kind:
        return update_server_part(tool, staged.entry, flags);
    // For this kind only the head is compared.
    case pyt_tool_kind:
        return {};
    default:
        return {1, L"unsupported tool type"};
    }
}

// Works on copies and brings them back at the end: copy under the lock, compare and write without
// it, commit, then update the cached entry under the lock again. The cache therefore changes only
// after the storage has accepted the save. Bits already set in `flags` on entry count as changes
// like those found here.
utbx::error_type save_staged(IUnknown* tool, tool_cache_entry& cached, tool_change_flags& flags)
{
    std::unique_ptr<staged_tool> staged;
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        if (cached.storage == nullptr || cached.document == nullptr || !cached.content)
            return unexpected();
        // The lock covers just the copying. The parts call into the tool object and the storage,
        // and run without it.
        staged = std::make_unique<staged_tool>(cached);
    }
    // Wraps the toolbox's storage and takes its place in the staged entry, so whatever the parts
    // write through that entry is noticed. The cached entry keeps its own storage pointer.
    staging_storage storage(*staged->entry.storage);
    staged->entry.storage = &storage;
    // Whatever ends the save before the commit, an exception too, drops what the storage
    // holds.
    struct holding {
        staging_storage& storage;
        bool open = true;
        // `held` is declared after `storage` and so is destroyed before it, which means the
        // discard still reaches a live object.
        ~holding()
        {
            if (open && storage.changed())
                storage.discard_changes();
        }
    } held{storage};
    // Work the parts put off until the save has succeeded; a failed save returns before running
    // it.
    save_followups followups;
    utbx::error_type result = run_parts(tool, *staged, flags, followups);
    if (result.ok() && (flags & write_tool_content) != 0)
        result = write_tool_files(*staged, flags);
    // Three cases: no flags and no storage change skips the commit but still updates the record
    // below; success with flags, or any outcome with held changes, goes through
    // finish_storage_edit; a failure that changed nothing is returned at once.
    if (result.ok() && flags == 0 && !storage.changed()) {
        // Nothing was written: no commit.
    } else if (result.ok() || storage.changed()) {
        // From here finish_storage_edit settles the held changes, for a failed result as well. The
        // holder has to be disarmed first, because changed() stays true and it would discard a
        // second time.
        held.open = false;
        result = finish_storage_edit(storage, std::move(result));
        if (result.failed())
            return result;
    } else {
        return result;
    }
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        // Assigns into the existing record instead of replacing it, so handles that point at the
        // cached content stay valid.
        assign_tool_content(*cached.content, *staged->entry.content);
        // Must follow a save with changes, or the kept metadata text would go on describing the
        // tool as it was.
        if (flags != 0)
            forget_tool_metadata(cached.content->path);
        if ((flags & write_tool_content) != 0) {
            cached.document->root().assign(staged->tree.root());
            // The kept parameter records are nodes of the tree just overwritten, so they must not
            // be used again. An entry that was never loaded is left without them.
            cached.param_defs.clear();
            if (cached.loaded != 0)
                load_tool_body(cached);
        }
        if ((flags & write_tool_resources) != 0)
            install_table(cached, staged->table);
    }
    // Runs with the lock released and the cache already up to date, so a follow-up may take the
    // toolbox-cache lock itself.
    for (const auto& followup : followups)
        followup();
    return result;
}

// update_tool_params and update_model_params: the parameter comparison and replacement.
utbx::error_type update_params(IUnknown* tool, tool_cache_entry& entry, bool& changed)
{
    changed = false;
    const com_ptr<IGPTool> gp_tool = query<IGPTool>(tool);
    // A tool that cannot tell its parameters has not cleared them: nothing is compared.
    com_ptr<IArray> listed;
    if (!gp_tool || FAILED(gp_tool->get_ParameterInfo(listed.put())) || !listed)
        return {};
    document fresh(document::json);
    const tnode fresh_params = fresh.root().add_child(L"params");
    rc_resources fresh_table;
    rc_context texts{&fresh_table, false};
    const std::wstring& folder = entry.content->path;
    if (utbx::error_type error = write_parameters(gp_tool.get(), folder, fresh_params, texts, tnode::null_node());
        error.failed())
        return error;
    const tnode root = property_node(*entry.document);
    const tnode old_params = root.child(L"params");
    rc_resources empty;
    rc_resources& cached_table = entry.resources != nullptr ? *entry.resources : empty;
    // No records and no "params" member are the same: a tool without parameters saves nothing.
    // Equal trees are exactly those whose compact JSON texts are equal, and comparing them
    // needs no text.
    const bool both_empty = old_params.is_null() && fresh_params.node()->empty();
    changed = !both_empty && (old_params.is_null() || *fresh_params.node() != *old_params.node());
    // Equal trees can still hide a changed text, because they hold references and not the words.
    // If both name the same key but its text went from "Input" to "Input layer", only comparing
    // the resolved texts shows it.
    if (!changed) {
        fresh_params.walk([&](const std::wstring&, const std::wstring& value) {
            if (changed)
                return;
            const auto old_text = cached_table.resolve(value);
            const auto new_text = fresh_table.resolve(value);
            changed = std::wstring_view(old_text.second) != std::wstring_view(new_text.second);
        });
    }
    if (!changed)
        return {};
    // Cleared first, since these records point at nodes under the "params" member that is about to
    // be removed.
    entry.param_defs.clear();
    // Removes the texts of the old records. This has to come before remove_child, which destroys
    // the nodes being walked, and before merge, since a new text under the same key would
    // otherwise be erased with the old one.
    old_params.walk([&](const std::wstring&, const std::wstring& value) {
        if (value.starts_with(rc_prefix))
            cached_table.erase(value);
    });
    root.remove_child(L"params");
    cached_table.merge(fresh_table);
    root.add_child(L"params").assign(fresh_params);
    // Comes last because the new records have to be in the tree, and their texts in the table,
    // before the body is loaded again.
    load_tool_body(entry);
    return {};
}

template <class Content>
void assign_common(Content& to, const Content& from)
{
    to.path = from.path;
    to.type = from.type;
    to.displayname = from.displayname;
    to.description = from.description;
    to.icon = from.icon;
    to.dark_icon = from.dark_icon;
    to.attributes = from.attributes;
    to.categories = from.categories;
    to.helpcontent = from.helpcontent;
    to.product = from.product;
    to.params = from.params;
    to.summary = from.summary;
    to.illustration = from.illustration;
    to.environments = from.environments;
    to.keywords = from.keywords;
}

}  // namespace

namespace save_detail {

// Picks the concrete kind by the object's real type, not by its `type` field. Whatever matches
// none of the four tests is made as server content, so a new kind needs its own branch here and in
// assign_tool_content.
std::unique_ptr<tool::tool_content> copy_tool_content(const tool::tool_content& from)
{
    std::unique_ptr<tool::tool_content> made;
    if (dynamic_cast<const tool::function_content*>(&from) != nullptr)
        made = tool::make_function_content();
    else if (dynamic_cast<const tool::model_content*>(&from) != nullptr)
        made = tool::make_model_content();
    else if (dynamic_cast<const tool::script_content*>(&from) != nullptr)
        made = tool::make_script_content();
    else if (dynamic_cast<const tool::pyt_content*>(&from) != nullptr)
        made = tool::make_pyt_content();
    else
        made = std::make_unique<tool::server_content>();
    assign_tool_content(*made, from);
    return made;
}

// `raw` is a reference so that it is read after the getter has filled it: in
// text_of_bstr(get(&raw), raw) a copy might be taken before the call. The string is freed here
// whatever the result, so `raw` dangles afterwards and must be set to null before it is used
// again.
std::wstring text_of_bstr(HRESULT hr, BSTR& raw)
{
    const unique_bstr owned(raw);
    return SUCCEEDED(hr) && raw != nullptr ? std::wstring(raw, SysStringLen(raw)) : std::wstring();
}

bool property_is_true(IUnknown* tool, std::wstring_view name)
{
    const com_ptr<IPropertySet> properties = query<IPropertySet>(tool);
    if (!properties)
        return false;
    const unique_bstr key(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    unique_variant value;
    // Strict on purpose of type: only a VT_BOOL holding VARIANT_TRUE counts, so an integer 1 or
    // the text "true" gives false, as does a missing property.
    return properties->GetProperty(key.get(), value.get()) == S_OK && value.get()->vt == VT_BOOL &&
           value.get()->boolVal == VARIANT_TRUE;
}

bool parameters_held(IUnknown* tool)
{
    const com_ptr<IGPTool> gp_tool = query<IGPTool>(tool);
    if (!gp_tool)
        return false;
    com_ptr<IArray> parameters;
    // S_FALSE is the one answer that counts. S_OK and a failure both give false, so false does not
    // prove that the parameters could be read.
    return gp_tool->get_ParameterInfo(parameters.put()) == S_FALSE;
}

}  // namespace save_detail

model_save_seam& model_savers()
{
    // Plain function pointers, constant-initialised: nothing to destroy at unload.
    static constinit model_save_seam seam{};
    return seam;
}

// Both records must be of the same concrete kind. On a mismatch `to` is left untouched and nothing
// is reported, so the caller has to make sure of the match, as copy_tool_content does by making
// the target from the source's type.
void assign_tool_content(tool::tool_content& to, const tool::tool_content& from)
{
    if (&to == &from)
        return;
    if (auto* f = dynamic_cast<tool::function_content*>(&to)) {
        const auto* s = dynamic_cast<const tool::function_content*>(&from);
        if (s == nullptr)
            return;
        assign_common(*f, *s);
        f->guid = s->guid;
        f->c_api = s->c_api;
    } else if (auto* m = dynamic_cast<tool::model_content*>(&to)) {
        const auto* s = dynamic_cast<const tool::model_content*>(&from);
        if (s == nullptr)
            return;
        assign_common(*m, *s);
        m->model_text = s->model_text;
        m->diagram_text = s->diagram_text;
        m->diagram_xml = s->diagram_xml;
        m->messages_text = s->messages_text;
        m->message_key = s->message_key;
        m->pw = s->pw;
    } else if (auto* c = dynamic_cast<tool::script_content*>(&to)) {
        const auto* s = dynamic_cast<const tool::script_content*>(&from);
        if (s == nullptr)
            return;
        assign_common(*c, *s);
        c->execute_script = s->execute_script;
        c->validate_script = s->validate_script;
        c->execute_script_ref = s->execute_script_ref;
        c->validate_script_ref = s->validate_script_ref;
        c->pw = s->pw;
    } else if (auto* p = dynamic_cast<tool::pyt_content*>(&to)) {
        const auto* s = dynamic_cast<const tool::pyt_content*>(&from);
        if (s == nullptr)
            return;
        assign_common(*p, *s);
        p->python_class = s->python_class;
    } else if (auto* v = dynamic_cast<tool::server_content*>(&to)) {
        const auto* s = dynamic_cast<const tool::server_content*>(&from);
        if (s == nullptr)
            return;
        assign_common(*v, *s);
        v->machine = s->machine;
        v->server = s->server;
        v->uri = s->uri;
        v->user = s->user;
        v->pw = s->pw;
        v->toolname = s->toolname;
    }
}

utbx::error_type save_tool_content(IUnknown* tool, tool_change_flags& change_flags)
{
    try {
        void* handle = nullptr;
        // What comes back is used as a plain pointer to the content view, not as an interface, and
        // so it is not released. It serves only as the key for finding the cache entry.
        if (tool == nullptr || FAILED(tool->QueryInterface(IID_tool_content_handle, &handle)) || handle == nullptr)
            return unexpected();
        tool_cache_entry* entry = find_tool_cache_entry(static_cast<const utbx::tool_content_view*>(handle));
        if (entry == nullptr)
            return unexpected();
        return save_staged(tool, *entry, change_flags);
    } catch (const std::exception& e) {
        // No exception leaves this function: one thrown while staging has by then made the holder
        // in save_staged drop the held changes.
        return {1, exception_text(e)};
    } catch (...) {
        return {1, std::wstring(unknown_exception_text)};
    }
}

// Brings display name, description and help context into the entry. Each one that differs sets its
// flag and updates the record and the tree, the two texts also the table; these must agree, or the
// next comparison would start from a wrong state.
utbx::error_type update_tool_head(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags)
{
    const com_ptr<IGPTool> gp_tool = query<IGPTool>(tool);
    if (!gp_tool || !entry.content || entry.document == nullptr || entry.resources == nullptr)
        return unexpected();
    tool::tool_content& content = *entry.content;
    const tnode root = property_node(*entry.document);
    rc_resources& table = *entry.resources;

    BSTR raw = nullptr;
    const std::wstring displayname = text_of_bstr(gp_tool->get_DisplayName(&raw), raw);
    // The string from the first call has been freed. Without this reset, a getter that fails
    // without setting its output would have it freed twice.
    raw = nullptr;
    const std::wstring description = text_of_bstr(gp_tool->get_Description(&raw), raw);
    LONG helpcontent = 0;
    if (FAILED(gp_tool->get_HelpContext(&helpcontent)))
        helpcontent = 0;

    if (displayname != content.displayname) {
        // Reached only when the name differs from the record's, and tested before anything is
        // altered, so a refused name leaves flag, record and tree alone.
        if (displayname.empty())
            return {1, L"'displayname' is empty"};
        change_flags |= display_name_change;
        content.displayname = displayname;
        // The words live in the table and the tree holds just the reference. Renaming "Clip" to
        // "Clip 2" changes the text under "title" while the member's value can stay the same.
        table.set(L"title", displayname);
        root.put_text(L"displayname", make_rc_key(L"title"));
    }
    if (description != content.description) {
        change_flags |= description_change;
        content.description = description;
        tnode member = root.child(L"description");
        if (!description.empty()) {
            if (member.is_null())
                member = insert_before(root, L"description", L"helpcontent");
            table.set(L"description", description);
            put_value(member, make_rc_key(L"description"));
        } else if (!member.is_null()) {
            // Erases by the reference found in the member, which need not be the key written
            // above, and reads it before the member is removed.
            std::wstring reference;
            get_value(member, reference);
            table.erase(reference);
            root.remove_child(L"description");
        }
    }
    if (helpcontent != content.helpcontent) {
        change_flags |= help_context_change;
        content.helpcontent = helpcontent;
        // Zero is stored as no member at all: going from 0 to 12 inserts "helpcontent" before
        // "displayname", and going back to 0 removes it.
        if (helpcontent != 0) {
            tnode member = root.child(L"helpcontent");
            if (member.is_null())
                member = insert_before(root, L"helpcontent", L"displayname");
            put_value(member, static_cast<std::int32_t>(helpcontent));
        } else {
            root.remove_child(L"helpcontent");
        }
    }
    return {};
}

utbx::error_type update_tool_params(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags)
{
    bool changed = false;
    utbx::error_type error = update_params(tool, entry, changed);
    // The flag is added only to a comparison that succeeded; existing bits are kept.
    if (error.ok() && changed)
        change_flags |= parameters_change;
    return error;
}

// Reports through a bool and sets no flag, leaving it to the caller to decide what a change means
// for the save.
utbx::error_type update_model_params(IUnknown* tool, tool_cache_entry& entry, bool& changed)
{
    return update_params(tool, entry, changed);
}

}  // namespace lib_utbx
