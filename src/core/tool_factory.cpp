/*
 * Keeps one atomic constructor slot per kind code and makes tools through the function in the
 * slot.
 */
#include "core/tool_factory.h"

#include <array>
#include <atomic>

namespace {

constexpr LONG first_kind = vorn_tool_kind_function;
constexpr LONG last_kind = vorn_tool_kind_task;

// Constant-initialised and without a destructor: usable at any time of the process's life.
constinit std::array<std::atomic<tool_constructor>, last_kind - first_kind + 1> g_constructors{};

}  // namespace

tool_constructor RegisterToolKind(LONG kind, tool_constructor constructor) noexcept
{
    if (kind < first_kind || kind > last_kind)
        return nullptr;
    // The range test above keeps the index inside the array; the first kind has slot 0. The
    // release half of this exchange pairs with the acquire load in CreateToolByType.
    return g_constructors[static_cast<std::size_t>(kind - first_kind)].exchange(constructor, std::memory_order_acq_rel);
}

GPTool* CreateToolByType(IGPToolCache* toolbox, LONG kind) noexcept
{
    if (kind < first_kind || kind > last_kind)
        return nullptr;
    const tool_constructor make = g_constructors[static_cast<std::size_t>(kind - first_kind)].load(std::memory_order_acquire);
    if (make == nullptr)
        return nullptr;
    // This function is noexcept, so an exception leaving it would end the process.
    try {
        return make(toolbox);
    } catch (...) {
        return nullptr;
    }
}
