// The metadata of the toolbox base.
#include "core/WerkbinBase.h"

HRESULT WerkbinBase::RenameMetadataToolset(const std::wstring&, const std::wstring&) { return S_OK; }
