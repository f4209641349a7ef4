// The library's interface of a class factory that keeps one instance per thread.
#pragma once

#include "platform/unknwn.h"

COM_INTERFACE(ISingleton, "B73A39AD-0F86-437C-BB9F-992671F1822A") : public IUnknown
{
    // Drops the calling thread's instance when nothing but the factory holds it; S_OK.
    STDMETHOD(ReleaseThreadInstance)() = 0;
};

inline constexpr IID IID_ISingleton = uuidof<ISingleton>();
