// The framework's envelope: four coordinates, the reals "XMin", "YMin", "XMax", "YMax".
#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/schema_interfaces.h"

namespace framework {

namespace {

// Maps the two coordinate calls onto four separate real slots of the inherited bag, one for each
// edge. Both calls go through the slots in parameter order and stop at the first that fails.
class Envelope final : public object_base, public IEnvelope {
public:
    Envelope() : object_base(CLSID_Envelope) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(QueryCoords)(DOUBLE* xmin, DOUBLE* ymin, DOUBLE* xmax, DOUBLE* ymax) override
    {
        // 0.0 is the fallback for a slot that was never put, so a new envelope reads as 0, 0, 0,
        // 0.
        RETURN_IF_FAILED(get_real(L"XMin", 0.0, xmin));
        RETURN_IF_FAILED(get_real(L"YMin", 0.0, ymin));
        RETURN_IF_FAILED(get_real(L"XMax", 0.0, xmax));
        return get_real(L"YMax", 0.0, ymax);
    }
    STDMETHOD(PutCoords)(DOUBLE xmin, DOUBLE ymin, DOUBLE xmax, DOUBLE ymax) override
    {
        // The edges are stored as given: XMin may exceed XMax, since nothing is compared or
        // swapped here.
        RETURN_IF_FAILED(put_real(L"XMin", xmin));
        RETURN_IF_FAILED(put_real(L"YMin", ymin));
        RETURN_IF_FAILED(put_real(L"XMax", xmax));
        return put_real(L"YMax", ymax);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IEnvelope>())
            return static_cast<IEnvelope*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_Envelope, [](REFIID iid, void** object) { return create_object<Envelope>(iid, object); });

}  // namespace

}  // namespace framework
