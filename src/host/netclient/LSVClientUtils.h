// Netclient's preparation of a server connection's security settings.
#pragma once

#include "host/framework/framework.h"

class LSVClientUtils {
public:
    // Puts the security settings for `url` into `properties`: "VERIFYPEER" and "VERIFYHOST"
    // are always true, whatever `allow_insecure` asks (peers are always verified), and
    // "SECURE" tells whether the address is https. *realm gets the address's origin (its
    // scheme, host and port, without user information) or null. E_POINTER for a null
    // `properties`.
    static HRESULT PrepareForLumoraServerSecurity(BSTR url, bool allow_insecure, IPropertySet* properties, BSTR* realm);
};
