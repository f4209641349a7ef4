// The helpers of the localized parameter definitions, shared with the tool kinds.
#pragma once

#include <string>
#include <unordered_map>

#include "host/framework/framework.h"

// Localized parameter entries by the lower-cased name of each; a later entry of the same
// lower-cased name replaces an earlier one. Elements that are no IGPLocalizedParameter are
// left out.
using localized_parameter_index = std::unordered_map<std::wstring, com_ptr<IUnknown>>;
localized_parameter_index IndexParametersByName(IArray* entries);

// The coded-value domain of `domain`: the domain itself, or the first coded-value member (in
// index order) of a composite domain, given with the composite and the member's index
// (-1 and null otherwise). S_FALSE with null outputs when there is none; E_POINTER for a
// null out-pointer.
HRESULT FindCodedValueDomain(IGPDomain* domain, IGPCodedValueDomain** coded, IGPCompositeDomain** composite, LONG* index);

// A new coded-value domain with the codes of `source` named from `names`. Without a
// reference, code i takes name i (its own name when `names` has none there). With one,
// each code takes the name at the place of the first unused reference code of equal value
// (IClone::IsEqual), and a code whose value the reference lacks is left out. Null when the
// domain cannot be made.
com_ptr<IGPCodedValueDomain> RebuildCodedValueDomain(IGPCodedValueDomain* source, IStringArray* names,
                                                     IGPCodedValueDomain* reference);

// Releases what `set` held and makes a new empty property set; its failure leaves it null.
HRESULT RecreatePropertySet(com_ptr<IPropertySet>& set);
