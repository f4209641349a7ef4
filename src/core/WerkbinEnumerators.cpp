// The enumerators of the toolbox base: visible tools as datasets, visible or all tools,
// tool names and toolsets, each a com_enumerable whose steps reach the toolbox's live
// container and go on after the last key handed out.
#include "core/GPTool_internal.h"
#include "core/GPToolset.h"
#include "core/WerkbinBase.h"
#include "core/enumerator_helper.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "platform/result_macros.h"

namespace {

using state_type = WerkbinBase::enumeration_state;
using dataset_enumerator = enumerator_helper::com_enumerable<IEnumDataset, IDataset, state_type>;
using tool_enumerator = enumerator_helper::com_enumerable<IEnumGPTool, IGPTool, state_type>;
using name_enumerator = enumerator_helper::com_enumerable<IEnumGPToolName, IGPToolName, state_type>;
using toolset_enumerator = enumerator_helper::com_enumerable<IEnumGPToolset, IGPToolset, state_type>;

// One step over `map` from where `state` stands, as every step function begins: the first
// entry after creation or Reset, else the entry after the last key handed out.
template <class Map, class Pick>
HRESULT step_over(Map* map, state_type& state, bool first, Pick&& pick)
{
    // Creation and Reset arrive here alike with `first` set. Clearing `ended` lets an exhausted
    // enumerator start again, and clearing `last` forgets the old position.
    if (first) {
        state.ended = false;
        state.last.clear();
    }
    // Once ended, a state stays ended until a step with `first`, so a key added later does not
    // revive it. A null map counts as an empty one.
    if (state.ended || map == nullptr) {
        state.ended = true;
        return E_FAIL;
    }
    // The position is kept as a key and not as an iterator, so the container may change between
    // steps. With keys a, b, c and `last` = "b", the next step yields c even if b has been erased
    // meanwhile. A key inserted before `last` is not met until Reset.
    for (auto entry = first ? map->begin() : map->upper_bound(state.last); entry != map->end(); ++entry) {
        // Just S_OK stops the walk. Entries for which `pick` answers S_FALSE or an error are
        // passed over within the same step, so the caller sees no gap.
        if (pick(entry) == S_OK) {
            state.last = entry->first;
            return S_OK;
        }
    }
    // `last` stays as it was here, since `ended` alone decides the next step.
    state.ended = true;
    return E_FAIL;
}

}  // namespace

// Binds the walk to m_tools for the tool and tool name steps. NextToolset calls step_over directly
// because its container is another one, held by pointer.
template <class Pick>
HRESULT WerkbinBase::StepTools(enumeration_state& state, bool first, Pick&& pick)
{
    return step_over(&m_tools, state, first, std::forward<Pick>(pick));
}

HRESULT WerkbinBase::NextTool(IGPTool** tool, enumeration_state& state, bool first, bool visible_only)
{
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    *tool = nullptr;
    // The lambda writes straight into the caller's pointer, which was set to null first, so a walk
    // that finds nothing leaves null there.
    return StepTools(state, first, [&](tool_cache::iterator entry) -> HRESULT {
        if (visible_only && !GeoprocessingUtil::IsVisibleTool(entry->second.name.get()))
            return S_FALSE;
        // A tool that cannot be made is passed over.
        return SUCCEEDED(GetToolInstance(entry, tool)) && *tool != nullptr ? S_OK : S_FALSE;
    });
}

HRESULT WerkbinBase::NextVisibleTool(IDataset** tool, enumeration_state& state, bool first)
{
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    *tool = nullptr;
    return StepTools(state, first, [&](tool_cache::iterator entry) -> HRESULT {
        if (!GeoprocessingUtil::IsVisibleTool(entry->second.name.get()))
            return S_FALSE;
        // The tool is made as an IGPTool and then asked for IDataset. `made` drops its own
        // reference at the end of each try, and the caller keeps the one from QueryInterface.
        com_ptr<IGPTool> made;
        if (FAILED(GetToolInstance(entry, made.put())) || !made)
            return S_FALSE;
        // A tool that does not offer IDataset is passed over like a hidden one and does not end
        // the enumeration.
        return SUCCEEDED(made->QueryInterface(tool)) && *tool != nullptr ? S_OK : S_FALSE;
    });
}

HRESULT WerkbinBase::NextVisibleGPTool(IGPTool** tool, enumeration_state& state, bool first)
{
    return NextTool(tool, state, first, true);
}

HRESULT WerkbinBase::NextGPTool(IGPTool** tool, enumeration_state& state, bool first)
{
    return NextTool(tool, state, first, false);
}

HRESULT WerkbinBase::NextToolName(IGPToolName** name, enumeration_state& state, bool first)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    // Names are handed out without making the tools, and hidden tools are included, as there is no
    // visibility test here.
    return StepTools(state, first, [&](tool_cache::iterator entry) -> HRESULT {
        if (!entry->second.name)
            return S_FALSE;
        return entry->second.name.copy_to(name);
    });
}

HRESULT WerkbinBase::NextToolset(IGPToolset** toolset, enumeration_state& state, bool first)
{
    RETURN_HR_IF(E_POINTER, toolset == nullptr);
    *toolset = nullptr;
    // m_toolsets may still be null, which step_over takes as an empty map. This step does not
    // build it.
    return step_over(m_toolsets.get(), state, first, [&](toolset_map::iterator entry) -> HRESULT {
        // Toolset objects are made on first visit and kept in the map, so later enumerations hand
        // out the same object for the same path.
        if (!entry->second)
            entry->second = CreateToolset(entry->first, GetControllingUnknown());
        return entry->second->QueryInterface(uuidof<IGPToolset>(), reinterpret_cast<void**>(toolset));
    });
}

HRESULT WerkbinBase::CreateDatasetEnumerator(IEnumDataset** enumerator)
{
    // The state starts with an empty last key and not ended. The lambda captures a plain `this`
    // and adds no reference by itself, so its calls rely on the toolbox still being there.
    return dataset_enumerator::Create(
        static_cast<IDataset*>(this), state_type{this, {}, false},
        [this](IDataset** tool, state_type& state, bool first) { return NextVisibleTool(tool, state, first); }, enumerator);
}

HRESULT WerkbinBase::CreateToolEnumerator(bool all, IEnumGPTool** enumerator)
{
    return tool_enumerator::Create(
        static_cast<IDataset*>(this), state_type{this, {}, false},
        [this, all](IGPTool** tool, state_type& state, bool first) {
            // `all` is captured when the enumerator is made, so one enumerator keeps to one choice
            // through every Reset.
            return all ? NextGPTool(tool, state, first) : NextVisibleGPTool(tool, state, first);
        },
        enumerator);
}

HRESULT WerkbinBase::CreateToolNameEnumerator(IEnumGPToolName** enumerator)
{
    return name_enumerator::Create(
        static_cast<IDataset*>(this), state_type{this, {}, false},
        [this](IGPToolName** name, state_type& state, bool first) { return NextToolName(name, state, first); }, enumerator);
}

HRESULT WerkbinBase::CreateToolsetEnumerator(IEnumGPToolset** enumerator)
{
    return toolset_enumerator::Create(
        static_cast<IDataset*>(this), state_type{this, {}, false},
        [this](IGPToolset** toolset, state_type& state, bool first) { return NextToolset(toolset, state, first); },
        enumerator);
}

STDMETHODIMP WerkbinBase::get_Subsets(IEnumDataset** subsets)
{
    RETURN_HR_IF(E_POINTER, subsets == nullptr);
    *subsets = nullptr;
    // The out pointer is cleared before this test, so a deleted toolbox yields null along with
    // E_UNEXPECTED.
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    return CreateDatasetEnumerator(subsets);
}

STDMETHODIMP WerkbinBase::get_ToolNames(IEnumGPToolName** names)
{
    RETURN_HR_IF(E_POINTER, names == nullptr);
    *names = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    return CreateToolNameEnumerator(names);
}

// Asks for visible tools; hidden ones come through GetTools with a true `all`.
STDMETHODIMP WerkbinBase::get_Tools(IEnumGPTool** tools) { return GetTools(VARIANT_FALSE, tools); }

STDMETHODIMP WerkbinBase::GetTools(VARIANT_BOOL all, IEnumGPTool** tools)
{
    RETURN_HR_IF(E_POINTER, tools == nullptr);
    *tools = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    return CreateToolEnumerator(all != VARIANT_FALSE, tools);
}
