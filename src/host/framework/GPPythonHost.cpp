// The in-process Python host and its provider, answering without Python as the script of
// python_host_script.h says.
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/framework.h"
#include "host/framework/python_host_script.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace framework::python_host {

namespace {

struct script_state {
    std::mutex mutex;
    bool provider_available = true;
    std::map<std::wstring, std::wstring> expressions;
    int providers = 0;
    int hosts = 0;
    int expressions_asked = 0;
    int runs_begun = 0;
    // The messages of each run begun and not yet ended, innermost last.
    std::vector<com_ptr<IGPMessages>> run_messages;
    int runs_ended = 0;
    HRESULT begin_result = S_OK;
    system_tool_finder finder = nullptr;
    // The process's one host: its first reference is the process's and is never released,
    // since holders may release theirs from exit callbacks.
    IGPPythonHost* host = nullptr;
};

// Owned on the heap for the life of the process: hosts may be released from exit callbacks
// after the statics of this module are gone.
script_state& state()
{
    static script_state* const held = new script_state;
    return *held;
}

template <class Self, class I>
class counted : public I {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != IID_IUnknown && iid != uuidof<I>())
            return E_NOINTERFACE;
        *object = static_cast<I*>(this);
        this->AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete static_cast<Self*>(this);
        return count;
    }

protected:
    virtual ~counted() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

class PythonHost final : public counted<PythonHost, IGPPythonHost> {
public:
    STDMETHOD(GetRegisteredDataTypes)(IArray** types) override
    {
        RETURN_HR_IF(E_POINTER, types == nullptr);
        *types = nullptr;
        return S_OK;
    }
    STDMETHOD(get_EnvironmentObject)(IUnknown** environment) override
    {
        RETURN_HR_IF(E_POINTER, environment == nullptr);
        *environment = nullptr;
        std::scoped_lock lock(m_mutex);
        if (!m_environment)
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPEnvironmentManager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                              m_environment.put_void()));
        return m_environment.copy_to(environment);
    }
    STDMETHOD(GetParameterExpression)(IGPParameter* parameter, LONG, BSTR* expression) override
    {
        RETURN_HR_IF(E_POINTER, expression == nullptr);
        *expression = nullptr;
        return com_guard([&]() -> HRESULT {
            std::wstring text;
            if (parameter != nullptr) {
                unique_bstr name;
                parameter->get_Name(name.put());
                const std::wstring key(name.get() ? name.get() : L"", SysStringLen(name.get()));
                auto& s = state();
                std::scoped_lock lock(s.mutex);
                ++s.expressions_asked;
                if (auto it = s.expressions.find(key); it != s.expressions.end())
                    text = it->second;
            }
            *expression = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            return *expression ? S_OK : E_OUTOFMEMORY;
        });
    }
    STDMETHOD(BeginInProcessRun)(ITrackCancel*, IArray*, IGPTool*, IGPEnvironmentManager*, IGPMessages* messages) override
    {
        auto& s = state();
        std::scoped_lock lock(s.mutex);
        ++s.runs_begun;
        s.run_messages.emplace_back(messages);
        return s.begin_result;
    }
    STDMETHOD(EndInProcessRun)(IUnknown** result) override
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        auto& s = state();
        std::scoped_lock lock(s.mutex);
        ++s.runs_ended;
        if (!s.run_messages.empty())
            s.run_messages.pop_back();
        return S_OK;
    }
    STDMETHOD(PrepareParameters)(IArray*, LONG) override { return S_OK; }
    STDMETHOD(GetSystemTool)(BSTR name, IGPTool** tool) override
    {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        system_tool_finder finder = nullptr;
        {
            auto& s = state();
            std::scoped_lock lock(s.mutex);
            finder = s.finder;
        }
        if (finder == nullptr || SysStringLen(name) == 0)
            return S_FALSE;
        const HRESULT hr = finder(name, tool);
        if (hr != S_OK && *tool != nullptr) {
            (*tool)->Release();
            *tool = nullptr;
        }
        return hr;
    }

private:
    std::mutex m_mutex;
    com_ptr<IUnknown> m_environment;
};

class PythonHostProvider final : public counted<PythonHostProvider, IGPPythonHostProvider> {
public:
    // Every provider hands out the one host of the process, so that every holder of a host
    // shares its environment manager.
    STDMETHOD(GetHost)(IGPPythonHost** host) override
    {
        RETURN_HR_IF(E_POINTER, host == nullptr);
        *host = nullptr;
        auto& s = state();
        std::scoped_lock lock(s.mutex);
        if (s.host == nullptr)
            s.host = new (std::nothrow) PythonHost;
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, s.host);
        s.host->AddRef();
        *host = s.host;
        ++s.hosts;
        return S_OK;
    }
};

const class_registrar registrar(CLSID_GPPythonHostProvider, [](REFIID iid, void** object) -> HRESULT {
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    {
        auto& s = state();
        std::scoped_lock lock(s.mutex);
        ++s.providers;
        if (!s.provider_available)
            return REGDB_E_CLASSNOTREG;
    }
    auto* made = new (std::nothrow) PythonHostProvider;
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
});

}  // namespace

void reset_script()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    s.provider_available = true;
    s.expressions.clear();
    s.providers = 0;
    s.hosts = 0;
    s.expressions_asked = 0;
    s.runs_begun = 0;
    s.run_messages.clear();
    s.runs_ended = 0;
    s.begin_result = S_OK;
    s.finder = nullptr;
}

void set_system_tool_finder(system_tool_finder finder)
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    s.finder = finder;
}

void set_provider_available(bool available)
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    s.provider_available = available;
}

void set_parameter_expression(const std::wstring& parameter_name, const std::wstring& expression)
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    s.expressions[parameter_name] = expression;
}

int providers_requested()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.providers;
}

int hosts_handed_out()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.hosts;
}

com_ptr<IGPMessages> current_run_messages()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.run_messages.empty() ? nullptr : s.run_messages.back();
}

int in_process_runs_begun()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.runs_begun;
}

int in_process_runs_ended()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.runs_ended;
}

void set_begin_in_process_run_result(HRESULT result)
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    s.begin_result = result;
}

int expressions_asked()
{
    auto& s = state();
    std::scoped_lock lock(s.mutex);
    return s.expressions_asked;
}

}  // namespace framework::python_host
