// The framework's default parameter controls: the class identifiers of the dialog controls a
// parameter is shown with when nothing else chose one, and the data-type and value roles
// that decide between them. The controls belong to the host's dialog; the framework only
// names them, so none of these identifiers is a class of the process's class table.
//
// The roles, as the framework's types and values answer them:
// - data types: a plain type (IGPDataType without IGPMultiValueType, IGPCompositeDataType or
//   IGPValueTableType), a value table type (IGPValueTableType), a composite type
//   (IGPCompositeDataType);
// - values: a value of one kind (IGPValue), a list of values (IGPMultiValue).
#pragma once

#include "platform/guid.h"

// One value of one plain type.
inline constexpr CLSID CLSID_GPSingleValueControl = guid_from_literal("3F7A1C52-8D24-4E6B-A915-6C0D2E8B47F1");
// A list of values of one member type.
inline constexpr CLSID CLSID_GPMultiValueControl = guid_from_literal("A2C94E07-51B8-4F3D-9E6A-0B7D13C58F29");
// One value of a composite type, whose members are each shown with their own control.
inline constexpr CLSID CLSID_GPCompositeControl = guid_from_literal("5D08B3E6-C71A-4A92-8F45-E29A6C0D7B13");
