// Everything of the Windows and COM runtime that the library is written against.
#pragma once

#include "platform/com_activation.h"
#include "platform/com_memory.h"
#include "platform/errorinfo.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/last_error.h"
#include "platform/objidl.h"
#include "platform/ocidl.h"
#include "platform/stream_factory.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "platform/unknwn.h"
#include "platform/win_error.h"
#include "platform/win_types.h"
