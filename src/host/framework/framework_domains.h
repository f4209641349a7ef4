// Making the framework's domain object under a class identifier of its own: a class that
// extends a domain kind (the kind's interface and behaviour, another class) registers a
// creator that calls this.
#pragma once

#include "host/framework/domain_interfaces.h"

namespace framework {

// A new domain of the kind whose interface is `kind`, reporting `clsid` as its class
// (IClassID, IPersist, the codecs), queried for `iid`. E_INVALIDARG for an interface that
// is no domain kind's; *object is null after a failure.
HRESULT create_domain(REFIID kind, REFCLSID clsid, REFIID iid, void** object);

}  // namespace framework
