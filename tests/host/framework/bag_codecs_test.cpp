// Each codec writes a framework object so that it reads back equal, and a stored class
// identifier that the class table does not hold never brings code into the process.
// Boost.PropertyTree still includes the old bind header, which asks for this.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "host/framework/bag_codecs.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "framework_fixture.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/persistable_test_class.h"
#include "host/qorebase/saved_bytes.h"

namespace {

using namespace framework_test;

// Sends framework objects through their XML, JSON and stream forms and compares what comes back
// with the original. Small helpers wrap the serializer and JSON calls, so a test deals only in
// text and objects. The counter here is raised by a replacement activation hook, which a guard
// object installs for the length of a test. Later tests damage the stored forms and expect a
// failure, and the last ones reach into an object's property bag to check the direct copy against
// the stream's own result.
int g_registry_asked = 0;

// Refuses each request with the same code that an unknown class gives, so the return value alone
// cannot tell whether the registry was asked. The counter can.
HRESULT counting_hook(REFCLSID, REFIID, LPVOID* object)
{
    ++g_registry_asked;
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// Counts the registry lookups made while it lives: stored data must never reach them.
class RegistryWatch {
public:
    // Installing the hook returns the previous one, which the destructor puts back. The count
    // restarts here, so lookups made before the guard existed do not matter.
    RegistryWatch() : m_old(set_registry_activation_hook(&counting_hook)) { g_registry_asked = 0; }
    ~RegistryWatch() { set_registry_activation_hook(m_old); }

private:
    registry_activation_hook m_old;
};

std::wstring to_xml(IUnknown* object)
{
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr text;
    EXPECT_EQ(serializer->WriteObjectToString(object, nullptr, nullptr, text.put()), S_OK);
    return text_of(text.get());
}

// The length of the text is passed along, so a null character inside it would not cut the input
// short. With ignore_failures set, a nested object of an unknown class no longer fails the read,
// though an unknown outermost class still does.
HRESULT from_xml(const std::wstring& text, IUnknown** object, bool ignore_failures = false)
{
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    auto flags = create<IXMLFlags>(CLSID_XMLFlags);
    flags->SetFlag(bstr(L"IgnoreObjectCreationFailure").get(), ignore_failures ? VARIANT_TRUE : VARIANT_FALSE);
    unique_bstr input(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    return serializer->ReadObjectFromString(input.get(), nullptr, flags.get(), object);
}

std::wstring to_json(IUnknown* object)
{
    auto json = create<IJSONObject>(CLSID_JSONObject);
    com_ptr<IJSONSerialize> serialize;
    EXPECT_EQ(object->QueryInterface(serialize.put()), S_OK);
    EXPECT_EQ(serialize->ToJSONObject(json.get(), create<IPropertySet>(CLSID_PropertySet).get()), S_OK);
    unique_bstr text;
    EXPECT_EQ(json->ToJSONString(text.put()), S_OK);
    return text_of(text.get());
}

// Fills an object the caller has already made, where from_xml has the serializer create one. The
// first step that fails ends the read and its code is returned.
HRESULT from_json(const std::wstring& text, IUnknown* target)
{
    auto json = create<IJSONObject>(CLSID_JSONObject);
    unique_bstr input(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    RETURN_IF_FAILED(json->ParseJSON(input.get()));
    com_ptr<IJSONSerialize> serialize;
    RETURN_IF_FAILED(target->QueryInterface(serialize.put()));
    return serialize->FromJSONObject(json.get(), nullptr);
}

TEST(BagCodecs, XmlTextReadsBackEqual)
{
    auto parameter = rich_parameter();
    const std::wstring xml = to_xml(parameter.get());
    EXPECT_NE(xml.find(L"clsid=\"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}\""), std::wstring::npos);
    com_ptr<IUnknown> back;
    ASSERT_EQ(from_xml(xml, back.put()), S_OK);
    EXPECT_TRUE(equal(parameter.get(), back.get()));
    // Writing the loaded object again must give the same text, which also pins slot order and
    // number format.
    EXPECT_EQ(to_xml(back.get()), xml);
}

TEST(BagCodecs, JsonThroughATreeDocumentReadsBackEqual)
{
    auto parameter = rich_parameter();
    const std::wstring json = to_json(parameter.get());

    // The tree library reads the text and writes it again, every leaf as a string.
    std::istringstream in(text::to_utf8(json));
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);

    auto back = create<IGPParameter>(CLSID_GPParameter);
    ASSERT_EQ(from_json(text::from_utf8(out.str()), back.get()), S_OK);
    EXPECT_TRUE(equal(parameter.get(), back.get()));
}

// The property tree keeps leaves as strings and cannot tell an empty object or list from an empty
// string. A document that avoids typed scalars and empty containers therefore passes through it
// unchanged in meaning.
TEST(BagCodecs, JsonHoldsOnlyStringsAndNoEmptyContainers)
{
    auto parameter = rich_parameter();
    // An empty list must not appear as an empty container.
    parameter.as<IGPParameterEdit>()->putref_ParameterDependencies(create<IEnumBSTR>(CLSID_EnumBSTR).get());
    const std::string json = text::to_utf8(to_json(parameter.get()));
    char path[] = "/tmp/vorn-framework-json-XXXXXX";
    // mkstemp creates the file and replaces the X characters in the array, so path must be
    // writable. Only the name is needed after that, hence the close.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream file(path, std::ios::binary);
        file << json;
    }
    // The script walks the document recursively and exits with 0 only if its leaves are strings
    // and no object or list is empty. An empty string is still a valid leaf. The trailing space
    // separates the script from the file path appended below.
    const std::string check =
        "/usr/bin/python3 -c \"import json,sys\n"
        "def ok(v):\n"
        "    if isinstance(v, dict): return len(v) > 0 and all(ok(x) for x in v.values())\n"
        "    if isinstance(v, list): return len(v) > 0 and all(ok(x) for x in v)\n"
        "    return isinstance(v, str)\n"
        "sys.exit(0 if ok(json.load(open(sys.argv[1], encoding='utf-8'))) else 1)\" ";
    EXPECT_EQ(std::system((check + path).c_str()), 0) << json;
    std::remove(path);
}

TEST(BagCodecs, JsonReaderAcceptsTypedScalarsAndEmptyStrings)
{
    auto parameter = create<IGPParameter>(CLSID_GPParameter);
    // The integer comes as a bare number, the boolean as the string false, and the object slot as
    // an empty string, which reads as no object.
    ASSERT_EQ(from_json(L"{\"clsid\":\"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}\",\"i:DisplayOrder\":50,"
                        L"\"b:Enabled\":\"false\",\"o:Value\":\"\",\"t:Name\":\"x\"}",
                        parameter.get()),
              S_OK);
    LONG order = 0;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    parameter->get_DisplayOrder(&order);
    parameter->get_Enabled(&enabled);
    EXPECT_EQ(order, 50);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    com_ptr<IGPValue> value;
    EXPECT_EQ(parameter->get_Value(value.put()), S_OK);
    EXPECT_FALSE(value);
}

TEST(BagCodecs, StreamFormReadsBackEqual)
{
    auto parameter = rich_parameter();
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(SaveObject(parameter.get(), stream.get(), TRUE), S_OK);
    // Saving leaves the position at the end, so the stream is rewound before the load.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IUnknown> back;
    ASSERT_EQ(LoadObject(back.put_void(), IID_IUnknown, stream.get(), nullptr), S_OK);
    EXPECT_TRUE(equal(parameter.get(), back.get()));
}

TEST(BagCodecs, StreamFormIsQorebasesByteForm)
{
    // A UID keeps one text slot: class identity, class version, slot count, then the slot's
    // name, kind and text, each in Qorebase's form.
    auto uid = create<IUID>(CLSID_UID);
    ASSERT_EQ(uid->put_Value(*text_variant(L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}").get()), S_OK);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(SaveObject(uid.get(), stream.get(), TRUE), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);

    BYTE identity[16] = {};
    ASSERT_EQ(AfStreamRead(stream.get(), identity, 16), S_OK);
    // The first three GUID fields are stored low byte first: 0x78FF7FA1 begins with A1 and has 78
    // at index 3, and 0xFB2F puts 2F at index 4. The last eight bytes keep their written order, so
    // index 8 holds 94.
    EXPECT_EQ(identity[0], 0xA1);
    EXPECT_EQ(identity[3], 0x78);
    EXPECT_EQ(identity[4], 0x2F);
    EXPECT_EQ(identity[8], 0x94);
    SHORT version = 0;
    ULONG slots = 0;
    BYTE kind = 0;
    unique_bstr name;
    unique_bstr value;
    ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
    ASSERT_EQ(AfStreamRead(stream.get(), &slots), S_OK);
    ASSERT_EQ(ReadString(stream.get(), name.put()), S_OK);
    ASSERT_EQ(AfStreamRead(stream.get(), &kind), S_OK);
    ASSERT_EQ(ReadString(stream.get(), value.put()), S_OK);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(slots, 1u);
    EXPECT_EQ(text_of(name.get()), L"Value");
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(text_of(value.get()), L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}");
    // One more byte cannot be read, which proves that nothing follows the slot's text.
    BYTE rest = 0;
    EXPECT_EQ(AfStreamRead(stream.get(), &rest), STG_E_READFAULT);
}

TEST(BagCodecs, StoredBooleanByteOtherThanZeroReadsTrue)
{
    // An environment manager keeps one boolean slot, its byte last in the stream.
    auto manager = create<IGPEnvironmentSettings>(CLSID_GPEnvironmentManager);
    ASSERT_EQ(manager->put_OverwriteOutput(VARIANT_TRUE), S_OK);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(SaveObject(manager.get(), stream.get(), TRUE), S_OK);
    for (const BYTE stored : {BYTE{0}, BYTE{1}, BYTE{2}, BYTE{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(stored));
        LARGE_INTEGER last{};
        // An offset of -1 from the end lands on the last byte, so the write replaces it and the
        // stream keeps its size. That lets one saved stream serve the four rounds.
        last.QuadPart = -1;
        ASSERT_EQ(stream->Seek(last, STREAM_SEEK_END, nullptr), S_OK);
        ASSERT_EQ(stream->Write(&stored, 1, nullptr), S_OK);
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        com_ptr<IGPEnvironmentSettings> back;
        ASSERT_EQ(LoadObject(back.put_void(), uuidof<IGPEnvironmentSettings>(), stream.get(), nullptr), S_OK);
        VARIANT_BOOL overwrite = VARIANT_FALSE;
        ASSERT_EQ(back->get_OverwriteOutput(&overwrite), S_OK);
        // The value must be VARIANT_TRUE itself: a stored 2 may not come back as 2.
        EXPECT_EQ(overwrite, stored != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    }
}

TEST(BagCodecs, IsEqualSeesOneChangedSlotDeepInside)
{
    auto parameter = rich_parameter();
    com_ptr<IClone> copy;
    ASSERT_EQ(parameter.as<IClone>()->Clone(copy.put()), S_OK);
    EXPECT_TRUE(equal(parameter.get(), copy.get()));
    com_ptr<IGPValue> value;
    copy.as<IGPParameter>()->get_Value(value.put());
    // The unit is changed through the copy. Had the clone shared its value object with the
    // original, both would have changed and would still compare equal.
    value.as<IGPLinearUnit>()->put_Units(9002);
    EXPECT_FALSE(equal(parameter.get(), copy.get()));
}

TEST(BagCodecs, UnknownClassInStoredDataIsRefusedWithoutLoadingCode)
{
    auto parameter = rich_parameter();
    const std::wstring unknown = L"{0BADC0DE-0000-4000-8000-000000000001}";
    RegistryWatch watch;

    // XML: the document's own class, and a nested one.
    std::wstring xml = to_xml(parameter.get());
    std::wstring top = xml;
    // A GUID in braces is 38 characters long, so the replacement keeps the rest of the text
    // intact.
    top.replace(top.find(L"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}"), 38, unknown);
    com_ptr<IUnknown> back;
    EXPECT_EQ(from_xml(top, back.put(), true), REGDB_E_CLASSNOTREG);
    std::wstring nested = xml;
    // The inner search finds the outermost class and the outer one starts just behind it, giving
    // the second class in the document. Adding 7 skips the attribute name, equals sign and quote,
    // and lands on the brace.
    nested.replace(nested.find(L"clsid=\"{", nested.find(L"clsid=\"{") + 1) + 7, 38, unknown);
    EXPECT_EQ(from_xml(nested, back.put()), REGDB_E_CLASSNOTREG);
    // The flag forgives the nested object only; the same flag did not help the outermost class
    // above.
    EXPECT_EQ(from_xml(nested, back.put(), true), S_OK);

    // Stream: the class identifier leads the object.
    auto uid = create<IUID>(CLSID_UID);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(SaveObject(uid.get(), stream.get(), TRUE), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    // Read low byte first these are 0x0BADC0DE, which replaces the first field of the class
    // identifier. The other twelve bytes stay as saved.
    const BYTE garbage[4] = {0xDE, 0xC0, 0xAD, 0x0B};
    stream->Write(garbage, 4, nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(LoadObject(back.put_void(), IID_IUnknown, stream.get(), nullptr), REGDB_E_CLASSNOTREG);

    // The expected error is also what the hook returns, so this count is the proof that the
    // refusals came before any registry lookup.
    EXPECT_EQ(g_registry_asked, 0);
}

TEST(BagCodecs, DamagedStoredFormsFailCleanly)
{
    auto parameter = rich_parameter();
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(SaveObject(parameter.get(), stream.get(), TRUE), S_OK);
    // The size comes from Stat; STATFLAG_NONAME leaves out the name, which the caller would
    // otherwise have to free.
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);

    // Every cut short of the end fails.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        com_ptr<IStream> part(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(cut)));
        // The smart pointer has taken a reference of its own, so the one that came with the new
        // stream is given up here.
        part->Release();
        com_ptr<IUnknown> back;
        EXPECT_TRUE(FAILED(LoadObject(back.put_void(), IID_IUnknown, part.get(), nullptr)));
    }

    struct bad_text {
        const char* name;
        std::wstring xml;
    };
    const bad_text rows[] = {
        {"not xml", L"<Object clsid="},
        {"no object", L"<Other/>"},
        {"bad class text", L"<Object clsid=\"{nope}\"/>"},
        {"unknown slot kind", L"<Object clsid=\"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}\"><zz name=\"a\"/></Object>"},
        {"integer that is no number", L"<Object clsid=\"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}\"><i name=\"a\">x1</i></Object>"},
        {"repeated slot", L"<Object clsid=\"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}\"><t name=\"a\"/><t name=\"a\"/></Object>"},
        {"unknown entity", L"<Object clsid=\"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}\"><t name=\"a\">&bogus;</t></Object>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IUnknown> back;
        EXPECT_TRUE(FAILED(from_xml(row.xml, back.put())));
        // A failed read must not hand out a half-filled object.
        EXPECT_FALSE(back);
    }
}

TEST(BagCodecs, DeepNestingIsRefused)
{
    std::wstring xml;
    // Sixty objects are opened, each inside the list of the one before, and closed in reverse
    // order below. The tags balance, so the text is well-formed XML despite its depth.
    for (int i = 0; i < 60; ++i)
        xml += L"<Object clsid=\"{8F2B6061-AB00-11D2-87F4-0000F8751720}\"><ol name=\"Elements\">";
    xml += L"<Null/>";
    for (int i = 0; i < 60; ++i)
        xml += L"</ol></Object>";
    com_ptr<IUnknown> back;
    EXPECT_TRUE(FAILED(from_xml(xml, back.put())));
}

using qorebase_test::saved_bytes;

// The interface pointer is released on return, so the reference is good only while the caller
// keeps the object alive.
framework::property_bag& bag_of(IUnknown* object)
{
    com_ptr<IFrameworkObject> state;
    EXPECT_EQ(object->QueryInterface(state.put()), S_OK);
    return *state->Bag();
}

// Arrays inside arrays, `levels` deep below `object`'s slot "Nested".
void nest_arrays(IUnknown* object, int levels)
{
    com_ptr<IUnknown> inner;
    for (int i = 0; i < levels; ++i) {
        auto array = create<IUnknown>(CLSID_Array);
        // Building goes from the inside out: the first array stays empty, and each later one takes
        // its predecessor as its only element. With levels at 4, four arrays end up below the
        // slot.
        if (inner)
            bag_of(array.get()).objects(L"Elements").push_back(inner);
        inner = array;
    }
    bag_of(object).set_object(L"Nested", inner.get());
}

TEST(BagCodecs, CopyAsStreamedIsTheStreamsCopyWithoutItsBytes)
{
    auto parameter = rich_parameter();
    auto& bag = bag_of(parameter.get());
    auto uid = create<IUnknown>(CLSID_UID);
    // The null entry must survive as a null at the same position, not be dropped from the list.
    bag.objects(L"Items") = {com_ptr<IUnknown>(), uid};
    bag.ints(L"Codes") = {1, -2, INT64_MIN};
    // The explicit length 3 keeps the null character and the b behind it. U+10FFFF is the highest
    // code point, and U+FFFD is ordinary content here, although decoders also use it to mark bad
    // input.
    bag.texts(L"Words") = {L"", std::wstring(L"a\0b", 3), L"\U0010FFFF\uFFFD"};
    // Negative zero compares equal to zero, so a lost sign would show in the saved bytes rather
    // than in a plain number comparison.
    bag.set_real(L"Negative zero", -0.0);
    nest_arrays(parameter.get(), 4);

    com_ptr<IUnknown> copy;
    ASSERT_EQ(framework::copy_as_streamed(parameter.get(), copy.put()), S_OK);
    ASSERT_TRUE(copy);
    EXPECT_EQ(saved_bytes(copy.get()), saved_bytes(parameter.get()));
    EXPECT_TRUE(equal(copy.get(), parameter.get()));

    // Every nested object is a new one, as LoadObject makes them.
    auto& copied = bag_of(copy.get());
    EXPECT_NE(copied.get_object(L"DataType"), bag.get_object(L"DataType"));
    EXPECT_NE(copied.get_object(L"Value"), bag.get_object(L"Value"));
    ASSERT_EQ(copied.get_objects(L"Items")->size(), 2u);
    EXPECT_EQ((*copied.get_objects(L"Items"))[0].get(), nullptr);
    EXPECT_NE((*copied.get_objects(L"Items"))[1].get(), uid.get());
    com_ptr<IGPParameter> copied_parameter;
    ASSERT_EQ(copy->QueryInterface(copied_parameter.put()), S_OK);
    com_ptr<IGPValue> value;
    ASSERT_EQ(copied_parameter->get_Value(value.put()), S_OK);
    // Changing the copy's distance to 99 must leave the original at 0.1, which fails if the two
    // share a value object.
    value.as<IGPLinearUnit>()->put_Value(99.0);
    com_ptr<IGPValue> original;
    parameter->get_Value(original.put());
    DOUBLE distance = 0;
    original.as<IGPLinearUnit>()->get_Value(&distance);
    EXPECT_EQ(distance, 0.1);
}

TEST(BagCodecs, CopyAsStreamedLeavesToTheStreamWhatTheStreamWouldChangeOrRefuse)
{
    persistable_test_registration registration;
    struct row {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. The object is
        // passed next to its bag because nesting arrays starts from the object.
        void (*damage)(framework::property_bag&, IUnknown*);
    };
    const row rows[] = {
        {"a lone surrogate in a text", [](framework::property_bag& bag, IUnknown*) { bag.set_text(L"Category", std::wstring(1, static_cast<wchar_t>(0xD800))); }},
        {"a unit above the Unicode range", [](framework::property_bag& bag, IUnknown*) { bag.set_text(L"Category", std::wstring(1, static_cast<wchar_t>(0x110000))); }},
        {"a surrogate in a slot name", [](framework::property_bag& bag, IUnknown*) { bag.set_int(std::wstring(1, static_cast<wchar_t>(0xDC00)), 1); }},
        {"a surrogate in a text list", [](framework::property_bag& bag, IUnknown*) { bag.texts(L"Words") = {L"a", std::wstring(1, static_cast<wchar_t>(0xDFFF))}; }},
        {"an object that is no framework object", [](framework::property_bag& bag, IUnknown*) {
             // The list takes its own reference when other is assigned into it, so the object
             // outlives this local pointer.
             com_ptr<IUnknown> other;
             other.attach(make_persistable(7, L"outside"));
             bag.objects(L"Items") = {other};
         }},
        {"nesting deeper than a few levels", [](framework::property_bag&, IUnknown* object) { nest_arrays(object, 12); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A new parameter for each row keeps one row's damage out of the next.
        auto parameter = rich_parameter();
        r.damage(bag_of(parameter.get()), parameter.get());
        // The output starts as a non-null pointer, so the null check below shows that the call
        // clears it even when it makes no copy. It holds no reference and needs no release.
        IUnknown* copy = parameter.get();
        EXPECT_EQ(framework::copy_as_streamed(parameter.get(), &copy), S_FALSE);
        EXPECT_EQ(copy, nullptr);
    }
    IUnknown* copy = nullptr;
    // A null source counts as nothing to copy and gives S_FALSE, while a missing output pointer is
    // an error.
    EXPECT_EQ(framework::copy_as_streamed(nullptr, &copy), S_FALSE);
    EXPECT_EQ(framework::copy_as_streamed(rich_parameter().get(), nullptr), E_POINTER);
}

}  // namespace
