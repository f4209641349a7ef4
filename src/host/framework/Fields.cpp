// The framework's fields collection: the object list "Fields", in the order they were added.
#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/schema_interfaces.h"

namespace framework {

namespace {

class Fields final : public object_base, public IFields, public IFieldsEdit {
public:
    Fields() : object_base(CLSID_Fields) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_FieldCount)(LONG* count) override { return get_count(L"Fields", count); }
    STDMETHOD(get_Field)(LONG index, IField** field) override { return get_object_item(L"Fields", index, field); }
    STDMETHOD(AddField)(IField* field) override
    {
        RETURN_HR_IF(E_INVALIDARG, field == nullptr);
        return add_object(L"Fields", field);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IFields>())
            return static_cast<IFields*>(this);
        if (iid == uuidof<IFieldsEdit>())
            return static_cast<IFieldsEdit*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_Fields, [](REFIID iid, void** object) { return create_object<Fields>(iid, object); });

}  // namespace

}  // namespace framework
