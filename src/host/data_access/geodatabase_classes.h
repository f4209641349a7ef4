// The classes of the host's geodatabase data access that a host creates by class identifier.
//
// The factory of local geodatabase files (IWorkspaceFactory): Create makes a new geodatabase
// file, parent folder + "/" + name, and hands out its workspace name; OpenFromFile opens a
// geodatabase file as a geodatabase object, whose IToolboxWorkspace reaches its toolboxes
// once the toolbox library's module is in the process. The class is in the process's class
// table while the data-access library is loaded (the module loads it).
//
// A public header: it is installed for hosts and includes nothing but the platform's GUID
// type.
#pragma once

#include "platform/guid.h"

inline constexpr CLSID CLSID_LocalGeodatabaseFactory = guid_from_literal("259D7AEB-438A-4669-8E59-D6B105E82236");
