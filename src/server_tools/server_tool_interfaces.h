// The server tool's interfaces, declared apart from its class so that the tool base, the
// tool factory and the content layer can use a server tool (or a server tool name) they are
// handed without linking the server tools. Interfaces only: nothing here needs a definition.
#pragma once

#include "host/framework/framework.h"

// Offered only by server tools: the service's tool and connection fields, as plain texts (no
// dirty marking), then the connection, job, result and map operations, in this order. Every
// operation with an out-pointer answers E_POINTER when it is null.
COM_INTERFACE(IGPServerTool, "19CDF313-8363-46DC-A356-3334C9B83BA1") : public IUnknown
{
    STDMETHOD(get_ToolName)(BSTR* name) = 0;
    // Also the tool base's name.
    STDMETHOD(put_ToolName)(BSTR name) = 0;
    STDMETHOD(get_Machine)(BSTR* machine) = 0;
    STDMETHOD(put_Machine)(BSTR machine) = 0;
    STDMETHOD(get_URL)(BSTR* url) = 0;
    STDMETHOD(put_URL)(BSTR url) = 0;
    STDMETHOD(get_UserName)(BSTR* user) = 0;
    STDMETHOD(put_UserName)(BSTR user) = 0;
    // In the clear in memory; never written to a log or an error text.
    STDMETHOD(get_Password)(BSTR* password) = 0;
    STDMETHOD(put_Password)(BSTR password) = 0;
    STDMETHOD(get_ServerName)(BSTR* server) = 0;
    STDMETHOD(put_ServerName)(BSTR server) = 0;
    // Fills the tool's texts from the service's description of the tool.
    STDMETHOD(Connect)() = 0;
    // The output parameters with the job's result values; S_FALSE and null without a job.
    STDMETHOD(GetResults)(IArray** results) = 0;
    STDMETHOD(get_JobID)(BSTR* job) = 0;
    // A non-empty id means the tool holds a job.
    STDMETHOD(put_JobID)(BSTR job) = 0;
    STDMETHOD(GetJobMessages)(IGPMessages** messages) = 0;
    STDMETHOD(GetJobStatus)(LONG* status) = 0;
    STDMETHOD(CancelJob)() = 0;
    // Not offered: E_NOTIMPL.
    STDMETHOD(Reserved)() = 0;
    STDMETHOD(get_HasJob)(VARIANT_BOOL* has_job) = 0;
    STDMETHOD(get_RunCompleted)(VARIANT_BOOL* completed) = 0;
    STDMETHOD(get_WaitForResult)(VARIANT_BOOL* wait) = 0;
    STDMETHOD(put_WaitForResult)(VARIANT_BOOL wait) = 0;
    // `outputs`: 32-bit output positions, may be null.
    STDMETHOD(GetMapImageURL)(IUnknown* outputs, LONG width, LONG height, LONG dpi, BSTR* url) = 0;
    STDMETHOD(GetMapServerLayer)(IUnknown** layer) = 0;
    STDMETHOD(get_ResultMapServerName)(BSTR* name) = 0;
    // Each out-parameter null, then the connection, server object and tool description held.
    STDMETHOD(GetConnectionObjects)(IUnknown** connection, IUnknown** server, IUnknown** description) = 0;
    // The tool description's further property (null first); E_FAIL without a description.
    STDMETHOD(GetToolInfoProperty)(IUnknown** property) = 0;
};

// The server tool name's own fields: the server tool's coordinates and run state, as plain
// accessors (no dirty marking). put_ToolName also sets the name's own name.
COM_INTERFACE(IGPServerToolName, "29A7E64E-C98C-47AC-A3A9-7DD63044005E") : public IUnknown
{
    STDMETHOD(get_ToolName)(BSTR* name) = 0;
    STDMETHOD(put_ToolName)(BSTR name) = 0;
    STDMETHOD(get_Machine)(BSTR* machine) = 0;
    STDMETHOD(put_Machine)(BSTR machine) = 0;
    STDMETHOD(get_URL)(BSTR* url) = 0;
    STDMETHOD(put_URL)(BSTR url) = 0;
    STDMETHOD(get_UserName)(BSTR* user) = 0;
    STDMETHOD(put_UserName)(BSTR user) = 0;
    // In the clear in memory; never written to a log or an error text.
    STDMETHOD(get_Password)(BSTR* password) = 0;
    STDMETHOD(put_Password)(BSTR password) = 0;
    STDMETHOD(get_ServerName)(BSTR* server) = 0;
    STDMETHOD(put_ServerName)(BSTR server) = 0;
    STDMETHOD(get_WaitForResult)(VARIANT_BOOL* wait) = 0;
    STDMETHOD(put_WaitForResult)(VARIANT_BOOL wait) = 0;
    STDMETHOD(get_JobID)(BSTR* job) = 0;
    STDMETHOD(put_JobID)(BSTR job) = 0;
};
