// The data-type registry: from a data type name, as records hold it, to the class (or the
// class factory) that makes the framework's data type of that name.
//
// Building it asks the framework for every data type it knows, so the result is kept in the
// cache file "g2.7FE302090C.cache" (the format "g2.%04X%02X%02X%02X.cache" filled with this
// library's build 32739 and version 2.9.12) directly in the local cache folder: a JSON
// object {data type name: class identifier text "{8-4-4-4-12}"}, pretty-printed UTF-8,
// members in no meaningful order. The file is rebuilt only when it is missing or unusable:
// it is used when it parses as JSON and yields at least one member whose class text is a
// class identifier (other members are passed over); otherwise every "g2.*.cache" file in
// the folder goes, the registry is built and the file written again (through a temporary
// file renamed into place, so a reader never sees half a file).
//
// Every class the registry names, from the file or from the framework, is created only from
// the process's class table (no module is ever loaded for it) and must answer the interface
// asked for (IGPDataType, or the data type factory interface) or it makes nothing.
//
// The registry of the process lives on the heap for the life of the process; an exit
// callback of this module empties it (releasing every factory and text) when the module
// unloads. Lookups and the resolution of entries are locked, so any thread may call.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "host/framework/geoprocessing_interfaces.h"
#include "platform/unique_any.h"

namespace lib_utbx {

// One registry entry, in one of three states: text only (as loaded or built), factory (the
// entries of the multi-type factories, and text entries whose class proved to be a
// factory), class (text entries whose class is created directly). Resolution moves an
// entry from the first state to one of the others in place; it never goes back to the file.
struct datatype_entry {
    datatype_entry() = default;
    // A copy copies the text, adds a reference to the factory and copies the identifier.
    datatype_entry(const datatype_entry& other);
    datatype_entry& operator=(const datatype_entry& other);
    datatype_entry(datatype_entry&&) noexcept = default;
    datatype_entry& operator=(datatype_entry&&) noexcept = default;

    // The class identifier in registry text form; null once parsed.
    unique_bstr class_text;
    // A factory that makes the data type by name; may be null.
    com_ptr<IGPDataTypeFactory> factory;
    // The class created directly as the data type; GUID_NULL until parsed.
    CLSID clsid = GUID_NULL;
};

// Names compare exactly.
using datatype_registry = std::unordered_map<std::wstring, datatype_entry>;

// Makes the framework's data type of `name`. The first call in the process loads the
// registry (load_datatype_registry). An empty name makes the framework's default data type
// ({33292DAC-A6C4-40E3-89FA-F20FC4EC6EB9}). A name the registry does not hold gives true
// without an object. Otherwise the entry's factory makes it (true when it answers S_OK),
// or its class is created as IGPDataType (true when an object came). A class text that is
// not a class identifier, and a failed creation, give false. When an object is made
// *type receives a counted reference to it; otherwise *type is left as it was.
bool create_datatype(const std::wstring& name, IGPDataType** type) noexcept;

// Fills the process registry from the cache file, or builds it and writes the file, in
// place of what it held.
void load_datatype_registry() noexcept;

// Clears `target` and fills it from the framework, from four sources in this order, each
// name taken from the first source that gives it:
//  1. the data types registered with the framework, from the Python host (nothing without a
//     host): each item's name, with its factory's class identifier as text;
//  2. the multi-type factories {E001DEFC-E935-4000-8B3B-CE497A5BD87C},
//     {26F24DDD-E11A-4E0F-B2DF-F55B5298E2C5} and {360DF017-4661-4B9B-BA77-BBEEB76D5F26}
//     (those that can be created): every data type each one lists, with the factory and its
//     class identifier text;
//  3. "FMESourceDatasetType" and "FMEDestDatasetType", both {D90E477E-AFD9-47B2-9ABA-A6439EA709A3};
//  4. "GPMultiValue", "GPComposite", "GPValueTable", "GPKVGeoData", "GPAnnotationLayer",
//     "DETerrain", "GPKVMapAlgebraExp" and "GPZQVInterpolate" with their classes.
// A source that cannot be created or asked gives nothing, and an item whose class text is no
// class identifier is passed over.
void build_datatype_registry(datatype_registry& target) noexcept;

}  // namespace lib_utbx
