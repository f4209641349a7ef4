// The framework's field: name, alias, type code and length, each a slot of its own.
#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/schema_interfaces.h"

namespace framework {

namespace {

// Shows one set of bag slots through two interfaces: IField reads them and IFieldEdit writes them,
// so a change made through one is seen at once through the other. The values are stored without a
// check of the type code or the length.
class Field final : public object_base, public IField, public IFieldEdit {
public:
    Field() : object_base(CLSID_Field) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    // The alias is a slot of its own and does not fall back to the name when it was never put.
    STDMETHOD(get_AliasName)(BSTR* alias) override { return get_text(L"AliasName", alias); }
    // 0 is the fallback for a type that was never put; the length works the same way.
    STDMETHOD(get_Type)(LONG* type) override { return get_long(L"Type", 0, type); }
    STDMETHOD(get_Length)(LONG* length) override { return get_long(L"Length", 0, length); }
    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(put_AliasName)(BSTR alias) override { return put_text(L"AliasName", alias); }
    STDMETHOD(put_Type)(LONG type) override { return put_long(L"Type", type); }
    STDMETHOD(put_Length)(LONG length) override { return put_long(L"Length", length); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IField>())
            return static_cast<IField*>(this);
        if (iid == uuidof<IFieldEdit>())
            return static_cast<IFieldEdit*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_Field, [](REFIID iid, void** object) { return create_object<Field>(iid, object); });

}  // namespace

}  // namespace framework
