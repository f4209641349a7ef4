// Everything of the geoprocessing framework that the toolbox library is written against:
// its interfaces and the class identifiers of its coclasses.
#pragma once

#include "host/framework/domain_interfaces.h"
#include "host/framework/environment_interfaces.h"
#include "host/framework/event_connection.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/localizer_interfaces.h"
#include "host/framework/metadata_interfaces.h"
#include "host/framework/python_host_interfaces.h"
#include "host/framework/schema_interfaces.h"
#include "host/framework/system_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
