// Catalog path parts, for both separators.
#include "host/elmcore/GPCatalogPath.h"

#include <gtest/gtest.h>

namespace {

// Splits paths into name, base name, extension and parent, then replaces the extension in place. A
// trailing separator is ignored, only the last dot starts an extension, and a leading dot, as in
// .hidden, starts none.
TEST(GPCatalogPath, Parts)
{
    struct row {
        std::wstring path, name, base, extension, parent;
    };
    const row rows[] = {
        {L"/data/Tools.tbx", L"Tools.tbx", L"Tools", L".tbx", L"/data"},
        {L"C:\\data\\Tools.tbx\\", L"Tools.tbx", L"Tools", L".tbx", L"C:\\data"},
        {L"/data/archive.tar.gz", L"archive.tar.gz", L"archive.tar", L".gz", L"/data"},
        {L"/data/.hidden", L".hidden", L".hidden", L"", L"/data"},
        {L"name", L"name", L"name", L"", L""},
        {L"/top", L"top", L"top", L"", L"/"},
    };
    for (const auto& r : rows) {
        // Copies character by character into a narrow string, which is enough because the paths
        // are plain ASCII.
        SCOPED_TRACE(std::string(r.path.begin(), r.path.end()));
        const GPCatalogPath path(r.path);
        EXPECT_EQ(path.GetName(), r.name);
        EXPECT_EQ(path.GetBaseName(), r.base);
        EXPECT_EQ(path.GetExtension(), r.extension);
        EXPECT_EQ(path.GetParent(), r.parent);
    }
}

TEST(GPCatalogPath, SetExtensionReplacesOnlyTheLastOne)
{
    GPCatalogPath path(L"/data/tool.v1.pyt");
    path.SetExtension(L".xml");
    EXPECT_EQ(path.GetPath(), L"/data/tool.v1.xml");
    // An empty extension removes the dot as well.
    path.SetExtension(L"");
    EXPECT_EQ(path.GetPath(), L"/data/tool.v1");
}

}  // namespace
