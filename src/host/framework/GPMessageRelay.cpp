// The message relay: a messages object whose added texts go to the messages of the
// in-process run in progress (the ones the Python host was given at the run's begin), so
// that an outside runtime calling back with text lines reaches the run that started it.
// Without a run in progress the texts stay in the relay alone.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/python_host_script.h"
#include "platform/atl/atlcom.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"

namespace framework {

namespace {

class GPMessageRelay : public CComObjectRootEx<CComMultiThreadModel>, public IGPMessages {
public:
    BEGIN_COM_MAP(GPMessageRelay)
        COM_INTERFACE_ENTRY(IGPMessages)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        return CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(),
                                m_own.put_void());
    }

    STDMETHOD(get_Count)(LONG* count) override { return m_own->get_Count(count); }
    STDMETHOD(GetMessage)(LONG index, IGPMessage** message) override { return m_own->GetMessage(index, message); }
    STDMETHOD(Add)(IGPMessage* message) override
    {
        if (const com_ptr<IGPMessages> run = python_host::current_run_messages())
            run->Add(message);
        return m_own->Add(message);
    }
    STDMETHOD(AddMessage)(BSTR text) override
    {
        if (const com_ptr<IGPMessages> run = python_host::current_run_messages())
            run->AddMessage(text);
        return m_own->AddMessage(text);
    }
    STDMETHOD(AddWarning)(BSTR text) override
    {
        if (const com_ptr<IGPMessages> run = python_host::current_run_messages())
            run->AddWarning(text);
        return m_own->AddWarning(text);
    }
    STDMETHOD(AddError)(LONG code, BSTR text) override
    {
        if (const com_ptr<IGPMessages> run = python_host::current_run_messages())
            run->AddError(code, text);
        return m_own->AddError(code, text);
    }
    STDMETHOD(AddAbort)(BSTR text) override
    {
        if (const com_ptr<IGPMessages> run = python_host::current_run_messages())
            run->AddAbort(text);
        return m_own->AddAbort(text);
    }
    STDMETHOD(AddFailure)(BSTR text) override
    {
        if (const com_ptr<IGPMessages> run = python_host::current_run_messages())
            run->AddFailure(text);
        return m_own->AddFailure(text);
    }
    STDMETHOD(get_MaxSeverity)(LONG* severity) override { return m_own->get_MaxSeverity(severity); }
    STDMETHOD(Initialize)(LONG count) override { return m_own->Initialize(count); }
    STDMETHOD(Replace)(LONG index, IGPMessage* message) override { return m_own->Replace(index, message); }
    STDMETHOD(ReplaceError)(LONG index, LONG code, BSTR text) override { return m_own->ReplaceError(index, code, text); }
    STDMETHOD(ReplaceWarning)(LONG index, BSTR text) override { return m_own->ReplaceWarning(index, text); }
    STDMETHOD(ResetMessage)(LONG index) override { return m_own->ResetMessage(index); }
    STDMETHOD(Clear)() override { return m_own->Clear(); }
    STDMETHOD(get_HasErrors)(VARIANT_BOOL* errors) override { return m_own->get_HasErrors(errors); }

private:
    com_ptr<IGPMessages> m_own;
};

const class_registrar relay(CLSID_GPMessageRelay, [](REFIID iid, void** object) -> HRESULT {
    CComObject<GPMessageRelay>* made = nullptr;
    RETURN_IF_FAILED(CComObject<GPMessageRelay>::CreateInstance(&made));
    com_ptr<IGPMessages> held(made);
    return made->QueryInterface(iid, object);
});

}  // namespace

}  // namespace framework
