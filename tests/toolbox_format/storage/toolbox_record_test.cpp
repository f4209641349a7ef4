#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime_support/case_fold.h"
#include "toolbox_format/storage/toolbox_record.h"

namespace {

using record_type = utbx::toolbox_content_view;
using entry = record_type::tool_entry;

// The first entry whose name folds as `name` does, found by walking the list.
const entry* walked(const record_type& record, const std::wstring& name)
{
    for (const entry& tool : record.tools) {
        if (EqualsFolded(tool.name, name))
            return &tool;
    }
    return nullptr;
}

struct record_change {
    const char* name;
    std::function<void(record_type&)> change;
};

// After each change, in order on one record, the record's look-up answers as the walk does,
// for every name met and its case variants. Names that collide in case (as a stored list may
// hold them) keep the first answering.
TEST(ToolboxRecordTest, FindToolAnswersAsAWalkOfTheListAfterEveryChange)
{
    const std::vector<record_change> changes = {
        {"entries added", [](record_type& r) { r.tools = {{L"Clip", L"", L""}, {L"Buffer", L"", L""}, {L"clip", L"", L""}}; }},
        {"one more at the end", [](record_type& r) { r.tools.push_back({L"Merge", L"", L""}); }},
        {"the first of two case twins erased", [](record_type& r) { r.tools.erase(r.tools.begin()); }},
        {"a name changed in place", [](record_type& r) {
             r.tools[0].name = L"Cut";
             r.tools_changed();
         }},
        {"two entries swapped", [](record_type& r) {
             std::swap(r.tools[0], r.tools[2]);
             r.tools_changed();
         }},
        {"the last taken off", [](record_type& r) { r.tools.pop_back(); }},
        {"the list put back as it was", [](record_type& r) {
             const std::vector<entry> kept = r.tools;
             r.tools.push_back({L"Extra", L"", L""});
             ASSERT_NE(r.find_tool(L"EXTRA"), nullptr);
             r.tools = kept;
         }},
        {"the record assigned another's fields", [](record_type& r) {
             record_type other;
             // As many entries as the record had: only the assignment itself tells the index.
             other.tools = {{L"Zeta", L"", L""}, {L"merge", L"", L""}};
             r = std::move(other);
         }},
        {"a case twin added", [](record_type& r) { r.tools.push_back({L"MERGE", L"", L""}); }},
        {"emptied", [](record_type& r) { r.tools.clear(); }},
        {"added one by one, each looked up", [](record_type& r) {
             for (const wchar_t* name : {L"Clip", L"Buffer", L"Merge"}) {
                 r.tools.push_back({name, L"", L""});
                 ASSERT_EQ(r.find_tool(name), &r.tools.back());
             }
         }},
        {"the first erased and two added before any look-up", [](record_type& r) {
             r.tools.erase(r.tools.begin());
             r.tools.push_back({L"Cut", L"", L""});
             r.tools.push_back({L"Zeta", L"", L""});
         }},
        {"the last erased and one added before any look-up", [](record_type& r) {
             r.tools.pop_back();
             r.tools.push_back({L"Extra", L"", L""});
         }},
    };
    // Names new to a change come first, before a stale hit could make the index be built again.
    const std::vector<std::wstring> probes = {L"Zeta", L"zeta", L"Cut", L"cut", L"Extra", L"Clip", L"CLIP", L"clip",
                                              L"Buffer", L"buffer", L"Merge", L"merge", L"None", L""};
    record_type record;
    for (const record_change& change : changes) {
        SCOPED_TRACE(change.name);
        change.change(record);
        for (const std::wstring& probe : probes) {
            SCOPED_TRACE(std::string(probe.begin(), probe.end()));
            EXPECT_EQ(record.find_tool(probe), walked(record, probe));
            EXPECT_EQ(std::as_const(record).find_tool(probe), walked(record, probe));
        }
    }
}

}  // namespace
