// The catalog filters of tools and toolboxes. They carry no state of their own: the catalog
// tells them apart by their class.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"

namespace framework {

namespace {

class GxFilter final : public object_base {
public:
    explicit GxFilter(const CLSID& clsid) : object_base(clsid) {}
    FRAMEWORK_OBJECT_UNKNOWN()
};

const class_registrar tools_registrar(CLSID_GxFilterTools,
                                      [](REFIID iid, void** object) { return create_object<GxFilter>(iid, object, CLSID_GxFilterTools); });
const class_registrar toolboxes_registrar(CLSID_GxFilterToolboxes, [](REFIID iid, void** object) {
    return create_object<GxFilter>(iid, object, CLSID_GxFilterToolboxes);
});

}  // namespace

}  // namespace framework
