// The framework's cancel tracker: continues until cancelled, and carries a progressor.
// Its state is run-time only, so it is no framework object and has no stored form.
#include <atomic>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"

namespace framework {

namespace {

// Holds a cancel flag that working code polls through Continue while another caller sets it
// through Cancel, and keeps a progressor and a protected flag for its users. It counts its own
// references and deletes itself when the last one goes. Cancelling lasts: Continue answers false
// until Reset is called.
class CancelTracker final : public ITrackCancel, public IGPProtectedRun {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        // Both base interfaces derive from IUnknown, so the object has two such pointers. IUnknown
        // is answered from the ITrackCancel side each time, because COM compares objects by that
        // pointer.
        if (iid == uuidof<IGPProtectedRun>())
            *object = static_cast<IGPProtectedRun*>(this);
        else if (iid == IID_IUnknown || iid == uuidof<ITrackCancel>())
            *object = static_cast<ITrackCancel*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is kept in a local because m_refs no longer exists after the delete.
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD(Continue)(VARIANT_BOOL* go_on) override
    {
        RETURN_HR_IF(E_POINTER, go_on == nullptr);
        *go_on = m_cancelled ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    STDMETHOD(Cancel)() override
    {
        m_cancelled = true;
        return S_OK;
    }
    STDMETHOD(Reset)() override
    {
        m_cancelled = false;
        return S_OK;
    }
    STDMETHOD(get_Progressor)(IProgressor** progressor) override { return m_progressor.copy_to(progressor); }
    STDMETHOD(putref_Progressor)(IProgressor* progressor) override
    {
        m_progressor = com_ptr<IProgressor>(progressor);
        return S_OK;
    }

    STDMETHOD(get_Protected)(VARIANT_BOOL* on) override
    {
        RETURN_HR_IF(E_POINTER, on == nullptr);
        *on = m_protected;
        return S_OK;
    }
    STDMETHOD(put_Protected)(VARIANT_BOOL on) override
    {
        // The value is stored as given and changes nothing in Continue or Cancel.
        m_protected = on;
        return S_OK;
    }

private:
    // Starts at zero: the AddRef of the first successful QueryInterface makes it 1.
    std::atomic<ULONG> m_refs{0};
    VARIANT_BOOL m_protected = VARIANT_FALSE;
    // Atomic, so that Cancel may come from a thread other than the one polling Continue.
    std::atomic<bool> m_cancelled{false};
    com_ptr<IProgressor> m_progressor;
};

const class_registrar registrar(CLSID_CancelTracker, [](REFIID iid, void** object) { return create_object<CancelTracker>(iid, object); });

}  // namespace

}  // namespace framework
