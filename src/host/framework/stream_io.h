// The framework objects' own stream form: little-endian fixed-width values, length-counted
// UTF-16LE strings and class-tagged objects. Kept in this one place so that it can give way
// to Qorebase's stream functions without touching the objects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/objidl.h"

namespace framework {

// Every read fails with E_FAIL (STG_E_READFAULT from the stream passed through) when the
// stream ends early; nothing is allocated from an unchecked length.
HRESULT write_bytes(IStream* stream, const void* data, ULONG size);
HRESULT read_bytes(IStream* stream, void* data, ULONG size);

HRESULT write_u8(IStream* stream, std::uint8_t value);
HRESULT write_i16(IStream* stream, std::int16_t value);
HRESULT write_u32(IStream* stream, std::uint32_t value);
HRESULT write_i64(IStream* stream, std::int64_t value);
HRESULT write_f64(IStream* stream, double value);
HRESULT read_u8(IStream* stream, std::uint8_t& value);
HRESULT read_i16(IStream* stream, std::int16_t& value);
HRESULT read_u32(IStream* stream, std::uint32_t& value);
HRESULT read_i64(IStream* stream, std::int64_t& value);
HRESULT read_f64(IStream* stream, double& value);

// A uint32 count of UTF-16 units, then the units. Texts longer than max_stream_text_units
// are refused both ways.
inline constexpr std::uint32_t max_stream_text_units = 1u << 26;
HRESULT write_text(IStream* stream, const std::wstring& text);
HRESULT read_text(IStream* stream, std::wstring& text);

HRESULT write_guid(IStream* stream, const GUID& guid);
HRESULT read_guid(IStream* stream, GUID& guid);

// A byte 0 for null; else 1, the object's class identifier and its IPersistStream form
// (E_FAIL for an object that cannot be persisted). Reading makes the object only from the
// class table, never by loading a module: an unknown class gives REGDB_E_CLASSNOTREG.
HRESULT write_object(IStream* stream, IUnknown* object);
HRESULT read_object(IStream* stream, IUnknown** object);

// Makes an object from a class identifier that came from stored data: only classes already
// in the process (class objects and providers) answer.
HRESULT create_stored_object(REFCLSID clsid, REFIID iid, void** object);

}  // namespace framework
