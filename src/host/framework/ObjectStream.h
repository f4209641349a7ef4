// The framework's object stream: a stream that writes into an attached stream, carries the
// document version of what is written through it, and stores and restores objects.
//
// The object stream class (CLSID_ObjectStream) registers itself in the process's class
// table when the framework library loads, so any process that links the library can
// create it (AfCreateInstance, CoCreateInstance); it cannot be aggregated. A new object
// stream has no stream attached and the current document version (209).
#pragma once

#include "host/framework/DocumentVersion.h"
#include "platform/guid.h"
#include "platform/objidl.h"

// An IStream whose reads, writes, seeks and Stat go to the attached stream (Clone answers
// E_NOTIMPL); without one attached every IStream operation answers E_UNEXPECTED. Objects
// and strings written through it are in Qorebase's byte forms (host/qorebase/Stream.h),
// and objects saved into it see its document version through AfStreamGetDocumentVersion.
COM_INTERFACE(IObjectStream, "D7E7522A-7CBF-4EF5-AFA4-8F7738D7ADF6") : public IStream
{
    // The attached stream with a reference for the caller, or null; E_POINTER for a null
    // `stream`.
    STDMETHOD(get_Stream)(IStream** stream) = 0;
    // Attaches `stream` (counted) in place of the one held; null detaches.
    STDMETHOD(putref_Stream)(IStream* stream) = 0;
    // Qorebase SaveObject of `object` (null: none) into this stream, clearing the object's
    // dirty flag.
    STDMETHOD(SaveObject)(IUnknown* object) = 0;
    // Qorebase LoadObject from this stream: *object is the loaded object asked for `iid`,
    // or null when the stream held none.
    STDMETHOD(LoadObject)(REFIID iid, IUnknown* outer, void** object) = 0;
};

inline constexpr IID IID_IObjectStream = uuidof<IObjectStream>();

// Answers IUnknown, ISequentialStream, IStream, IObjectStream and IDocumentVersion.
inline constexpr CLSID CLSID_ObjectStream = guid_from_literal("C99BC81D-7C77-4064-9437-2E738CC995B8");
