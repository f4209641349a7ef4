// The fields of a script or model tool that an outer tool object which aggregates the tool
// (the zip-based tool object) reads and sets directly, in place of a round trip through the
// tool's interfaces: they have no setters there, or their setters do more than set.
//
// The tool's own (non-delegating) unknown answers IID_inner_script_fields or
// IID_inner_model_fields with the raw pointer, uncounted, valid while the tool lives. Text
// fields are handed out as the BSTRs the tool holds (null when empty); the setters copy.
#pragma once

#include "host/framework/framework.h"

inline constexpr IID IID_inner_script_fields = guid_from_literal("0D6B9E61-3A2F-4C58-9E17-5B40C8A2F3D4");
inline constexpr IID IID_inner_model_fields = guid_from_literal("6E2A71C4-8B93-4D0F-A5C6-19F7E3B0D825");

struct inner_script_fields {
    // The parameter array the tool works on (uncounted; may be null) and its replacement
    // (counted; null allowed).
    virtual IArray* ParameterArray() noexcept = 0;
    virtual void SetParameterArray(IArray* parameters) noexcept = 0;
    virtual void MarkDirty() noexcept = 0;
    virtual BSTR ScriptPath() noexcept = 0;
    virtual HRESULT SetScriptPath(const wchar_t* path) noexcept = 0;
    // Encrypted when a password is set.
    virtual BSTR EmbeddedScript() noexcept = 0;
    virtual HRESULT SetEmbeddedScript(const wchar_t* text) noexcept = 0;
    // The stored password text, never the password.
    virtual BSTR PasswordText() noexcept = 0;
    virtual HRESULT SetPasswordText(const wchar_t* text) noexcept = 0;
    virtual bool DebugMode() noexcept = 0;
    virtual void SetDebugMode(bool debug) noexcept = 0;
    // Elements of IGPEnvironment; uncounted, may be null.
    virtual IArray* ObjectArray() noexcept = 0;
    virtual void SetObjectArray(IArray* objects) noexcept = 0;

protected:
    ~inner_script_fields() = default;
};

struct inner_model_fields {
    // The tool's own parameter array, the one its parameter edits change (uncounted; may be
    // null), and its replacement (counted; null allowed).
    virtual IArray* ParameterArray() noexcept = 0;
    virtual void SetParameterArray(IArray* parameters) noexcept = 0;

protected:
    ~inner_model_fields() = default;
};
