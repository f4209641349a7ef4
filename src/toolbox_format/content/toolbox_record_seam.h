// The toolbox record of the storage layer, whose fields the toolbox content writer and reader
// use under their own names.
#pragma once

#include "toolbox_format/storage/toolbox_record.h"
