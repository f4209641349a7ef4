// Cartocore's marker for code that runs inside a geoprocessing tool: while a marker made
// with `enabled` true lives, the calling thread is in the tool context; markers nest, and
// each puts back the state it found.
#pragma once

class ScopedEnableInGPTContext {
public:
    explicit ScopedEnableInGPTContext(bool enabled) noexcept;
    ~ScopedEnableInGPTContext();
    ScopedEnableInGPTContext(const ScopedEnableInGPTContext&) = delete;
    ScopedEnableInGPTContext& operator=(const ScopedEnableInGPTContext&) = delete;

    // Whether the calling thread is inside a tool context.
    static bool IsInGPTContext() noexcept;

private:
    bool m_previous;
};
