// The framework's document-version interface: an object (a toolbox, a stream) that says
// for which document version the objects written through it are to be saved.
#pragma once

#include "platform/unknwn.h"

// Document versions are numbered so that a newer document has a greater number; the
// current one is Qorebase's current_document_version (host/qorebase/Stream.h).
COM_INTERFACE(IDocumentVersion, "F4C6D54B-6185-4CDC-AD60-C21664BEBFB3") : public IUnknown
{
    // Stores the version; S_OK.
    STDMETHOD(put_DocumentVersion)(LONG version) = 0;
    // The stored version; E_POINTER for a null `version`.
    STDMETHOD(get_DocumentVersion)(LONG* version) = 0;
};

inline constexpr IID IID_IDocumentVersion = uuidof<IDocumentVersion>();
