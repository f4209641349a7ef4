// The framework's array of object references (IArray), kept as the object list "Elements".
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"

namespace framework {

namespace {

// Keeps the elements in the single bag slot `Elements`, on which both the inherited list helpers
// and the two removing methods work, so indexes and order are those of that one list. The
// registrar at the end makes the class creatable by its identifier.
class Array final : public object_base, public IArray {
public:
    Array() : object_base(CLSID_Array) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Count)(LONG* count) override { return get_count(L"Elements", count); }
    STDMETHOD(get_Element)(LONG index, IUnknown** element) override { return get_object_item(L"Elements", index, element); }
    STDMETHOD(Add)(IUnknown* element) override { return add_object(L"Elements", element); }

    STDMETHOD(Remove)(LONG index) override
    {
        auto& list = m_bag.objects(L"Elements");
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= list.size());
        // Later elements move down by one: after index 0 of three is removed, the old 1 and 2
        // answer as 0 and 1. A caller removing several by index should go from the end.
        list.erase(list.begin() + index);
        return S_OK;
    }

    STDMETHOD(RemoveAll)() override
    {
        m_bag.erase(L"Elements");
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IArray)
            return static_cast<IArray*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_Array, [](REFIID iid, void** object) { return create_object<Array>(iid, object); });

}  // namespace

}  // namespace framework
