// The custom tool (kind 4): a tool whose parameters, validation, execution, output layers
// and extra metadata come from an implementation object, a tool extension
// (IGPToolExtension) that the tool stores and delegates to.
//
// While an implementation is attached it holds a GPCustomToolHelper through which it
// reaches the tool. Every replacement of the implementation (putref, Load, Assign) first
// withdraws the old helper (the old implementation is handed null, and a helper it keeps
// answers null from then on), then gives the new implementation a new helper.
//
// Stream form: int16 kind version (1 or 2, from the document version with the table
// {1, 1, 2, 2}; up to 2 read) | the common tool stream | uint32 n | n bytes: the
// implementation written by Qorebase SaveObject into a memory blob stream (0: none) |
// version 2 only: the metadata as Procwork's SaveMetadata writes it. An implementation whose
// class is not in the process is kept by the framework's placeholder extension, which
// writes its bytes back unchanged.
//
// Used from one thread at a time, like every tool; nothing here takes a lock.
#pragma once

#include "com/Unknown.h"
#include "core/GPTool.h"

class GPCustomToolHelper;

class GPCustomTool final : public vorn::Unknown,
                           public GPTool,
                           public IGPCustomTool,
                           public IGPCustomToolGen,
                           public IClone {
public:
    // Reference count 1, not aggregatable, no implementation.
    explicit GPCustomTool(IGPToolCache* owner);
    ~GPCustomTool() override;

    VORN_FORWARD_IUNKNOWN()

    // IGPCustomTool, IGPCustomToolGen, IClone, then the tool base's map, then the object
    // base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPCustomTool"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // ---- the tool base: each asks the implementation; without one the tool has no
    // parameters and cannot validate or run (E_UNEXPECTED) ----
    STDMETHOD(get_ToolType)(LONG* kind) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(get_KindObject)(IUnknown** object) override;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;
    // S_OK when the tool or its implementation is dirty; never E_UNEXPECTED.
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // ---- IGPCustomTool ----
    STDMETHOD(get_Implementation)(IGPToolExtension** implementation) override;
    // Allowed on a deleted tool; marks the tool dirty.
    STDMETHOD(putref_Implementation)(IGPToolExtension* implementation) override;
    STDMETHOD(Reserved1)() override;
    STDMETHOD(Reserved2)() override;
    STDMETHOD(Reserved3)() override;
    STDMETHOD(Reserved4)() override;
    STDMETHOD(Reserved5)() override;
    STDMETHOD(Reserved6)() override;

    // ---- IGPCustomToolGen ----
    // The older-generation extension a wrapper implementation wraps, or null; S_OK.
    STDMETHOD(get_WrappedExtension)(IUnknown** extension) override;

    // ---- IClone ----
    // A new tool without owner that took this one's state through Assign; Assign's failure
    // is returned and the half-made copy goes.
    STDMETHOD(Clone)(IClone** clone) override;
    // The common fields (GPTool::CopyFrom) and a clone of the source's implementation (none
    // when it cannot be cloned). Does not mark dirty.
    STDMETHOD(Assign)(IClone* source) override;
    // Name, display name and category equal ignoring case (two empty texts are equal) and
    // equal implementations (neither clonable, or this one's IsEqual says so). Always S_OK.
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

private:
    // Gives the implementation a new helper; nothing without an implementation.
    void AttachHelper();
    // Withdraws the helper from the implementation and from itself.
    void DetachHelper() noexcept;
    void ReplaceImplementation(com_ptr<IGPToolExtension> implementation);

    com_ptr<IGPToolExtension> m_implementation;
    // Exists exactly while an implementation is attached.
    GPCustomToolHelper* m_helper = nullptr;
};

// The custom tool's side of the link an implementation holds: the tool, or null once the
// tool withdrew it.
class GPCustomToolHelper final : public vorn::Unknown, public IGPCustomToolHelper {
public:
    // `tool` is not counted: the tool clears it before it lets the helper go.
    explicit GPCustomToolHelper(IGPCustomTool* tool) noexcept : m_tool(tool) {}

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPCustomToolHelper"; }

    // The tool, with a reference, or null once detached; S_OK.
    STDMETHOD(get_Tool)(IGPTool** tool) override;

    void Detach() noexcept { m_tool = nullptr; }

private:
    IGPCustomTool* m_tool;
};

// A new custom tool owned by `owner`, for the tool factory.
GPTool* CreateCustomTool(IGPToolCache* owner);
