// Self-registration: the registry entries through which the runtime and the host find the
// classes of a class-object map, written and removed in map order.
//
// Under HKEY_CLASSES_ROOT, for a class named N with identifier {C} (upper case in braces)
// and the ProgIDs P = "vornGeoprocessing.N" and P1 = "vornGeoprocessing.N.1":
//
//     P                                    @ = P
//     P\CLSID                              @ = {C}
//     P\CurVer                             @ = P1
//     P1                                   @ = P
//     P1\CLSID                             @ = {C}
//     CLSID\{C}                            @ = P
//     CLSID\{C}\InprocServer32             @ = the module's full path,
//                                          ThreadingModel = "Apartment", "Free" or "Both"
//     CLSID\{C}\VersionIndependentProgID   @ = P
//     CLSID\{C}\ProgID                     @ = P1
//     CLSID\{C}\TypeLib                    @ = the library's type library identifier
//     CLSID\{C}\Implemented Categories\{CATID}   the programmable-object category and the
//                                          entry's own categories (through ICatRegister)
//     CLSID\{C}\ExtendedErrors\{E}         @ = the ProgID of the entry's error-lookup class
//                                          E, or "Error Lookup Service" (only with one)
//
// Every value is REG_SZ. Registering a class first removes its earlier registration, under
// the prefix of the ProgID registered for it then, so registering twice leaves one clean set
// of keys. A category entry registers its category (first category identifier, locale 1033,
// the entry's name cut to 127 characters as description) instead.
//
// The changes of one walk reach the registry's file in one save at its end (a
// registry_batch). When that save fails, none of them is kept: the file and the registry stay
// as they were before the walk, and the walk answers SELFREG_E_CLASS, as for a class whose
// keys cannot be written, unless it failed before with its own result.
#pragma once

#include <span>

#include "com/ClassObjectMap.h"
#include "platform/win_types.h"

namespace vorn {

// The prefix of the ProgIDs of every class the library registers.
inline constexpr wchar_t progid_prefix[] = L"vornGeoprocessing";

// Registers the entries of `entries` in order, up to the first without a name or class, for
// the module file of `module`. S_OK when every entry is registered; otherwise the walk stops
// at the first failure and the entries before it stay registered:
//  - SELFREG_E_CLASS when a class's keys or values cannot be written, or when the module's
//    full path cannot be had (a null or unknown module);
//  - E_FAIL when one of its own categories cannot be recorded or its error-lookup key
//    written;
//  - the component categories manager's failure for a category entry.
HRESULT RegisterServerFromMap(std::span<const ClassObjectMapEntry> entries, HMODULE module) noexcept;

// Removes what RegisterServerFromMap wrote, entry by entry in the same order: a class's own
// categories, then its class key and both ProgIDs under the prefix registered for it (the
// programmable-object category goes with the class key). A class that is not registered is
// passed over. The walk stops at the first failure: E_FAIL for a category that cannot be
// removed, SELFREG_E_CLASS for a class whose keys cannot all be deleted (one of them missing,
// say: the keys before it are already gone) or whose registration cannot be read.
HRESULT UnregisterServerFromMap(std::span<const ClassObjectMapEntry> entries) noexcept;

}  // namespace vorn
