// A module of plain function-tool entry points for the tests: each entry counts its calls
// and remembers what it was given; the test reads the counts back through test_calls.
#include <stdexcept>

#include "platform/oleauto.h"
#include "platform/unknwn.h"
#include "toolbox_objects/function_entry_points.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

long calls[8] = {};
long renderer_releases = 0;
void* last_helper = nullptr;
long last_count = -1;

// A renderer whose code lives in this module: it must stay callable after the function
// object that loaded the module has gone.
class renderer final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_count); }
    STDMETHOD_(ULONG, Release)() override
    {
        const long left = --m_count;
        if (left == 0) {
            ++renderer_releases;
            delete this;
        }
        return static_cast<ULONG>(left);
    }

private:
    long m_count = 1;
};

}  // namespace

EXPORT long test_calls(int kind) { return kind >= 0 && kind < 8 ? calls[kind] : -1; }
EXPORT long test_renderer_releases() { return renderer_releases; }
EXPORT void* test_last_helper() { return last_helper; }
EXPORT long test_last_count() { return last_count; }
EXPORT void test_reset()
{
    for (auto& count : calls)
        count = 0;
    renderer_releases = 0;
    last_helper = nullptr;
    last_count = -1;
}
EXPORT const char* test_module_name() { return VORN_TEST_MODULE_NAME; }

EXPORT HRESULT tool_Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*, IGPVariableHelper* helper)
{
    ++calls[0];
    last_helper = helper;
    return S_OK;
}

EXPORT HRESULT tool_UpdateParameters(IArray*, IGPEnvironmentManager*, IGPVariableHelper* helper)
{
    ++calls[1];
    last_helper = helper;
    return S_OK;
}

EXPORT HRESULT tool_UpdateMessages(IArray*, IGPEnvironmentManager*, IGPMessages*, IGPVariableHelper* helper)
{
    ++calls[2];
    last_helper = helper;
    return S_OK;
}

EXPORT HRESULT tool_GetRenderer(IGPParameter*, VARIANT* value, IGPVariableHelper* helper)
{
    ++calls[3];
    last_helper = helper;
    value->vt = VT_UNKNOWN;
    value->punkVal = new renderer();
    return S_OK;
}

EXPORT HRESULT tool_Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages)
{
    ++calls[4];
    if (messages != nullptr)
        *messages = nullptr;
    return S_FALSE;
}

EXPORT HRESULT tool_Validate2(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages* messages,
                              IGPVariableHelper* helper)
{
    ++calls[5];
    last_helper = helper;
    LONG count = -1;
    if (messages != nullptr)
        messages->get_Count(&count);
    last_count = count;
    return S_OK;
}

// Leaves by an exception, which must not cross into the caller.
EXPORT HRESULT tool_Throw(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*, IGPVariableHelper*)
{
    ++calls[6];
    throw std::runtime_error("entry point failed");
}
