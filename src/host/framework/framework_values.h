// Value capabilities: which optional value interfaces a value of the one value class
// answers. A data type gives its values their capabilities when it makes them; they are
// part of the value's state (slot "Capabilities") and travel with it through every codec.
#pragma once

#include <cstdint>

#include "host/framework/geoprocessing_interfaces.h"

namespace framework {

enum value_capability : std::int64_t {
    value_xml_form = 1 << 0,       // IGPXMLFormValue
    value_alternative_text = 1 << 1,  // IGPAlternativeText
    value_layer = 1 << 2,          // IGPLayerValue
    value_output_table = 1 << 3,   // IGPOutputTableValue
    value_dataset = 1 << 4,        // IDEDataset and IDataElement
    value_data_element = 1 << 5,   // IDataElement
    value_json = 1 << 6,           // IJSONSerialize
    value_xml = 1 << 7,            // IXMLSerialize
    value_multivalue = 1 << 8,     // IGPMultiValue
    value_table = 1 << 9,          // IGPValueTable
    value_linear_unit = 1 << 10,   // IGPLinearUnit
    value_areal_unit = 1 << 11,    // IGPArealUnit
    value_time_unit = 1 << 12,     // IGPTimeUnit
    value_names_dataset = 1 << 13,    // IGPDatasetValue
    value_names_record_set = 1 << 14, // IGPValueExtension
    value_names_either = 1 << 15,     // IGPCompositeDataValue
    value_record_set = 1 << 16,       // IGPRecordSet
    value_raster_data = 1 << 17,      // IGPRasterDataValue
    value_data_file = 1 << 18,        // IGPDataFileValue
    value_record_data = 1 << 19,      // IGPRecordDataValue
};

// A new value of `type` with `capabilities`, set from `text` unless it is null.
HRESULT create_value(IGPDataType* type, std::int64_t capabilities, BSTR text, IGPValue** value);

// The catalogue of simple data types: name, class and the capabilities of its values.
struct data_type_entry {
    const wchar_t* name;
    const CLSID* clsid;
    std::int64_t capabilities;
};
const data_type_entry* data_type_catalogue(std::size_t& count);

}  // namespace framework
