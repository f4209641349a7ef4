// "controls.list": its grammar, the process's table and the look-up.
#include "core/controls_list.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <new>
#include <sstream>

#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/exit_callbacks.h"

namespace {

constexpr wchar_t controls_file[] = L"controls.list";
constexpr DWORD creation_context = 23;

std::wstring_view trim(std::wstring_view text, std::wstring_view set)
{
    const auto first = text.find_first_not_of(set);
    if (first == std::wstring_view::npos)
        return {};
    const auto last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

constexpr std::wstring_view line_blanks = L" \t";
constexpr std::wstring_view name_blanks = L" \t\"'";

com_ptr<IUID> make_control(const std::wstring* value)
{
    com_ptr<IUID> control;
    if (FAILED(AfCreateInstance(CLSID_UID, nullptr, creation_context, IID_IUID, control.put_void())) || !control)
        return nullptr;
    if (value == nullptr)
        return control;
    unique_variant text;
    text.get()->vt = VT_BSTR;
    text.get()->bstrVal = SysAllocStringLen(value->data(), static_cast<UINT>(value->size()));
    if (text.get()->bstrVal == nullptr || FAILED(control->put_Value(*text.get())))
        return nullptr;
    return control;
}

std::atomic<controls_table*> g_table{nullptr};
std::once_flag g_table_made;

}  // namespace

void ReadControlsList(std::istream& in, controls_table& table)
{
    try {
        if (table.controls.empty()) {
            com_ptr<IUID> none = make_control(nullptr);
            if (!none)
                return;
            table.controls.push_back(none);
        }
        std::string bytes;
        while (std::getline(in, bytes)) {
            if (!bytes.empty() && bytes.back() == '\r')
                bytes.pop_back();
            const std::wstring wide = text::from_utf8(bytes);
            const std::wstring_view line = trim(wide, line_blanks);
            if (line.empty() || line.front() == L'#')
                continue;
            if (line.back() == L':') {
                const std::wstring name(trim(line.substr(0, line.size() - 1), name_blanks));
                if (com_ptr<IUID> control = make_control(&name))
                    table.controls.push_back(control);
                continue;
            }
            if (line.front() != L'-')
                continue;
            // The dash and the character after it (a blank) are not part of the key; a lone
            // dash has no such character and ends the reading.
            if (line.size() < 2)
                return;
            const std::wstring key(trim(line.substr(2), name_blanks));
            table.keys.emplace(key, table.controls.back().get());
        }
    } catch (...) {
        // What was read stays.
    }
}

void LoadControlsList(controls_table& table)
{
    std::wstring folder;
    GeoprocessingUtil::GetSystemToolboxesPath(folder);
    FileSystemPath path{String(folder)};
    path.AppendFile(String(controls_file));
    std::wstring file = path.GetPathName().str();
    std::replace(file.begin(), file.end(), L'\\', L'/');
    std::ifstream in(std::filesystem::path(text::to_utf8(file)), std::ios::binary);
    if (!in) {
        std::istringstream none;
        ReadControlsList(none, table);
        return;
    }
    ReadControlsList(in, table);
}

void LookupControlsList(std::wstring_view key, IGPParameterEdit* edit)
{
    // One attempt per process: a table that cannot be made, or whose release cannot be
    // registered, is not made at all.
    std::call_once(g_table_made, [] {
        try {
            auto table = std::make_unique<controls_table>();
            LoadControlsList(*table);
            lib_utbx::add_exit_callback(ReleaseControlsList);
            g_table = table.release();
        } catch (...) {
        }
    });
    controls_table* table = g_table.load();
    if (table == nullptr || edit == nullptr)
        return;
    const auto hit = table->keys.find(std::wstring(key));
    if (hit != table->keys.end())
        edit->putref_ControlCLSID(hit->second);
}

void ReleaseControlsList() noexcept
{
    delete g_table.exchange(nullptr);
}
