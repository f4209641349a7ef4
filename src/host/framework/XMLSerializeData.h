// The framework's IXMLSerializeData: the XML element an object writes itself into or reads
// itself from, as the XML serializer hands it to an IXMLSerialize object.
#pragma once

#include "host/framework/bag_codecs.h"
#include "host/framework/system_interfaces.h"
#include "host/framework/xml_text.h"

namespace framework {

// An object over `node`, which must outlive it. A writable one appends children; a
// read-only one refuses the Add operations with E_ACCESSDENIED. `options` govern the
// objects GetObject makes.
HRESULT make_xml_serialize_data(xml_node* node, bool writable, const xml_read_options& options,
                                IXMLSerializeData** data);

}  // namespace framework
