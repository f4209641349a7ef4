// Qorebase stream persistence: fixed-width values, strings and objects in streams, the
// document version a stream is written for, and memory streams.
//
// Byte forms, fixed once for every writer and reader (all integers little-endian):
//   value   1 byte (BYTE; bool as 0 or 1, read back as true for anything but 0),
//           2 bytes (SHORT), 4 bytes (LONG, ULONG); a buffer is its bytes as they are.
//   string  a uint32 count of UTF-16 code units, then the units as UTF-16LE, without a
//           terminator. A null string and an empty one both have count 0; both read back
//           as an empty string. Zeros inside a BSTR are kept.
//   object  the 16-byte class identifier (Data1 as uint32, Data2 and Data3 as uint16, then
//           the 8 bytes of Data4), GUID_NULL for no object; then, for an object, exactly
//           what its IPersistStream::Save wrote.
//
// Every function returns the stream's own failure unchanged, and STG_E_READFAULT for a
// read that finds fewer bytes than it needs (the end of the stream is a failure here, never
// a short success) or a string count larger than what the stream still holds;
// STG_E_MEDIUMFULL for a write that the stream took only in part; E_POINTER for a null
// stream or out-pointer. What a failed read leaves in the stream's position is undefined.
#pragma once

#include "host/qorebase/String.h"
#include "platform/guid.h"
#include "platform/objidl.h"
#include "platform/win_types.h"

// ---- Values ----------------------------------------------------------------------------
HRESULT AfStreamWrite(IStream* stream, BYTE value);
HRESULT AfStreamWrite(IStream* stream, bool value);
HRESULT AfStreamWrite(IStream* stream, SHORT value);
HRESULT AfStreamWrite(IStream* stream, LONG value);
HRESULT AfStreamWrite(IStream* stream, ULONG value);
// `size` bytes from `buffer` (which may be null when `size` is 0).
HRESULT AfStreamWrite(IStream* stream, const void* buffer, ULONG size);
// Any other type would change a stored field's width without notice: cast to one above.
template <class T>
HRESULT AfStreamWrite(IStream* stream, T value) = delete;

// On failure the value is left as it was.
HRESULT AfStreamRead(IStream* stream, BYTE* value);
HRESULT AfStreamRead(IStream* stream, bool* value);
HRESULT AfStreamRead(IStream* stream, SHORT* value);
HRESULT AfStreamRead(IStream* stream, LONG* value);
HRESULT AfStreamRead(IStream* stream, ULONG* value);
// Exactly `size` bytes into `buffer`; a shorter read is STG_E_READFAULT and the buffer's
// content is then undefined.
HRESULT AfStreamRead(IStream* stream, void* buffer, ULONG size);

// ---- Strings ---------------------------------------------------------------------------
// `text` must be a BSTR or null: its whole length (SysStringLen) is written.
HRESULT WriteString(IStream* stream, BSTR text);
HRESULT WriteString(IStream* stream, const String& text);
// *text is taken as empty on entry (nothing it held is freed; BString's & frees first) and
// receives a new BSTR that the caller frees, an empty one (not null) for count 0; it is
// null after a failure. The count is checked against what the stream still holds before
// anything is allocated; a stream that cannot say (its Seek or Stat fails) is read in
// bounded pieces, so that memory only follows the bytes that are really there.
HRESULT ReadString(IStream* stream, BSTR* text);

// ---- Objects ---------------------------------------------------------------------------
// Writes `object`'s class identifier (its IPersistStream::GetClassID) and then its own
// IPersistStream::Save with `clear_dirty`; a null object writes GUID_NULL. An object that
// does not answer IPersistStream gives E_NOINTERFACE, and one whose GetClassID fails gives
// that failure, before anything is written.
HRESULT SaveObject(IUnknown* object, IStream* stream, BOOL clear_dirty);
// Reads a class identifier and, unless it is GUID_NULL (which gives S_OK and a null
// *object), creates that class and lets it read the rest with its IPersistStream::Load;
// *object is the new object asked for `iid`. Only classes already in the process's class
// table are created (CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD): a stored identifier
// never brings a module into the process; an unknown class gives REGDB_E_CLASSNOTREG.
// `outer` is passed to the class's factory. *object is null after any failure.
//
// An object loaded while the same thread is inside the Load of max_object_nesting others
// (each loaded by LoadObject) is refused before its class is created:
// HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW), with a text saying so in the thread's error
// info. Every Load around it then fails with it, leaving its object as it was.
inline constexpr int max_object_nesting = 64;
HRESULT LoadObject(void** object, REFIID iid, IStream* stream, IUnknown* outer);

// ---- Document versions -----------------------------------------------------------------
// Document versions grow with each release of the document format; this is the current
// one, for which every class writes its newest layout.
inline constexpr LONG current_document_version = 209;

// The document version the stream is written for: what its IDocumentVersion answers when
// it has one (the framework's object stream, a toolbox's stream), else (also for a null
// stream) current_document_version.
LONG AfStreamGetDocumentVersion(IStream* stream);

// The class version a class writes for document version `document_version`, from its table
// of `count` versions, one per document version, the last for the current one and each
// entry before it for one document version older:
//
//     index = clamp(count - 1 - (current_document_version - document_version), 0, count - 1)
//
// so the current document (or a newer one) picks the last entry and every document older
// than the table reaches picks the first. A table entry of -1 means the class cannot be
// written for that document. -1 for a null table or a count below 1.
SHORT AfStreamGetSaveVersion(LONG document_version, int count, const SHORT* table);

// ---- Memory streams --------------------------------------------------------------------
// A new, empty, growable memory stream at position 0 (CreateStreamOnHGlobal): `data` must
// be null, the stream owns its memory. E_INVALIDARG otherwise and for a null `stream`;
// *stream is null after a failure.
HRESULT CreateMemoryStream(HGLOBAL data, IStream** stream, BOOL delete_on_release);
