// The process-shared globals table.
#include "runtime_support/shared_globals.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/com_activation.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/unknwn.h"
#include "runtime_support/exit_callbacks.h"
#include "runtime_support/runtime_support_internal.h"

namespace {

// The entry that stands for a published table in the process's class table. Only code of
// this process can register one, which is what makes an address from the environment
// trustworthy.
COM_INTERFACE(IUtbxSharedGlobalsTable, "01CA7777-C346-46DB-B3E0-9B1FB7B09562") : public IUnknown
{
    STDMETHOD_(lib_utbx::shared_globals_table*, Table)() = 0;
};

constexpr CLSID CLSID_utbx_shared_globals_table = guid_from_literal("DB4DDC61-1617-45F8-8857-E923CFBFA467");

// The text of an address as "%lld" writes it; nothing for anything else (a sign alone,
// blanks, digits followed by more, a number beyond 64 bits).
std::optional<std::intptr_t> parse_address(const std::wstring& value)
{
    const std::string narrow = text::to_utf8(value);
    long long number = 0;
    const char* begin = narrow.data();
    const char* end = begin + narrow.size();
    const auto [stop, error] = std::from_chars(begin, end, number, 10);
    if (narrow.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return static_cast<std::intptr_t>(number);
}

}  // namespace

namespace lib_utbx {

struct shared_globals_state::table_object final : IUtbxSharedGlobalsTable {
    explicit table_object(shared_globals_table* table) noexcept : m_table(table) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != uuidof<IUtbxSharedGlobalsTable>())
            return E_NOINTERFACE;
        *object = static_cast<IUtbxSharedGlobalsTable*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP_(shared_globals_table*) Table() override { return m_table; }

private:
    ~table_object() = default;

    shared_globals_table* m_table;
    std::atomic<ULONG> m_references{1};
};

const std::string& shared_globals_env_name()
{
    static const std::string name = "UTBX_SHARE_GLOBALS_" + std::to_string(GetCurrentProcessId());
    return name;
}

shared_globals_state::shared_globals_state() noexcept = default;

shared_globals_state::~shared_globals_state()
{
    withdraw();
}

shared_globals_table* shared_globals_state::find_published_table() const
{
    const std::wstring name = text::from_utf8(shared_globals_env_name());
    const auto value = internal::environment_value(name.c_str());
    if (!value)
        return nullptr;
    const auto address = parse_address(*value);
    if (!address)
        return nullptr;
    // The address itself is never followed: only the registered entry's table is used,
    // and only when it is the one the variable names.
    com_ptr<IUtbxSharedGlobalsTable> entry;
    if (FAILED(CoGetClassObject(CLSID_utbx_shared_globals_table, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD,
            nullptr, uuidof<IUtbxSharedGlobalsTable>(), entry.put_void()))
        || !entry)
        return nullptr;
    shared_globals_table* table = entry->Table();
    return reinterpret_cast<std::intptr_t>(table) == *address ? table : nullptr;
}

void shared_globals_state::publish()
{
    if (m_object == nullptr) {
        m_object = new table_object(&m_own);
        if (FAILED(CoRegisterClassObject(CLSID_utbx_shared_globals_table, m_object, CLSCTX_INPROC_SERVER,
                REGCLS_MULTIPLEUSE, &m_cookie))) {
            // Unregistered, the table would fail every other module's check: keep it to
            // this module and leave the variable alone.
            m_object->Release();
            m_object = nullptr;
            m_cookie = 0;
            return;
        }
    }
    const std::wstring name = text::from_utf8(shared_globals_env_name());
    const std::wstring value = std::to_wstring(static_cast<long long>(reinterpret_cast<std::intptr_t>(&m_own)));
    SetEnvironmentVariableW(name.c_str(), value.c_str());
}

void shared_globals_state::set(std::uint8_t slot, void* value)
{
    if (slot >= shared_global_slot_count)
        return;
    shared_globals_table* table = m_write.load(std::memory_order_acquire);
    if (table == nullptr) {
        std::scoped_lock lock(m_mutex);
        table = m_write.load(std::memory_order_acquire);
        if (table == nullptr) {
            table = find_published_table();
            if (table == nullptr) {
                publish();
                table = &m_own;
            }
            m_write.store(table, std::memory_order_release);
        }
    }
    table->slots[slot].store(value, std::memory_order_release);
}

void* shared_globals_state::get(std::uint8_t slot)
{
    if (slot >= shared_global_slot_count)
        return nullptr;
    shared_globals_table* table = m_read.load(std::memory_order_acquire);
    if (table == nullptr) {
        std::scoped_lock lock(m_mutex);
        table = m_read.load(std::memory_order_acquire);
        if (table == nullptr) {
            table = find_published_table();
            if (table == nullptr)
                return nullptr;
            m_read.store(table, std::memory_order_release);
        }
    }
    return table->slots[slot].load(std::memory_order_acquire);
}

bool shared_globals_state::published() const noexcept
{
    std::scoped_lock lock(m_mutex);
    return m_cookie != 0;
}

void shared_globals_state::withdraw() noexcept
{
    std::scoped_lock lock(m_mutex);
    if (m_cookie != 0)
        CoRevokeClassObject(m_cookie);
    m_cookie = 0;
    if (m_object != nullptr)
        m_object->Release();
    m_object = nullptr;
}

namespace {

// Never destroyed: caches of other modules may hold this table after this module's
// statics are gone, and heap memory outlives the module.
shared_globals_state& module_state()
{
    static shared_globals_state* state = new shared_globals_state;
    return *state;
}

}  // namespace

void set_shared_global(std::uint8_t slot, void* value)
{
    shared_globals_state& state = module_state();
    const bool was_published = state.published();
    state.set(slot, value);
    if (!was_published && state.published())
        add_exit_callback([&state] { state.withdraw(); });
}

void* shared_global(std::uint8_t slot)
{
    return module_state().get(slot);
}

}  // namespace lib_utbx
