/*
 * Compares composed error texts character by character, including blanks and colons, with the
 * system's description of the code in front. The expected descriptions are computed at run time,
 * since their wording depends on the platform. Separate cases cover the fixed code for an existing
 * folder and the conversion of exception texts to wide strings.
 */
#include "toolbox_format/storage/error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "platform/text.h"

namespace {

using namespace lib_utbx;

std::wstring generic(int code) { return text::from_utf8(std::generic_category().message(code)); }

TEST(ErrorText, ComposersJoinTheirPiecesExactly)
{
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    const std::wstring missing_text = text::from_utf8(missing.message());
    // The separator depends on what is passed. make_io_error puts a path straight after its title
    // but sets " : " before the title when there is no path, and make_file_error appends a reason
    // after " - ".
    const struct {
        const char* name;
        utbx::error_type result;
        int code;
        std::wstring message;
    } rows[] = {
        {"parse failure: two blanks before the colon", make_error(5, L"X"), 5, generic(5) + L"  : X"},
        {"save failure", make_save_file_error(5, L"a.json", L"R"), 5, generic(5) + L" save file: 'a.json' : R"},
        {"folder failure with its path", make_io_error(missing, L"create directory: ", "/t/a b"),
         missing.value(), missing_text + L" create directory: /t/a b"},
        {"folder failure without a path", make_io_error(missing, L"T"), missing.value(), missing_text + L" : T"},
        {"file failure", make_file_error(5, L"Faied to read file: ", L"a.json"), 5,
         generic(5) + L" Faied to read file: a.json"},
        {"file failure with a reason", make_file_error(5, L"Faied to read file: ", L"a.json", L"R"), 5,
         generic(5) + L" Faied to read file: a.json - R"},
        {"unsupported coding", make_file_error(5, L"a.json"), 5,
         generic(5) + L" Faied to read file: a.json unsupported coding."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result.code, row.code);
        EXPECT_EQ(row.result.message, row.message);
    }
}

TEST(ErrorText, AnExistingFolderIsCode41WithTheNotEmptyDescription)
{
    const auto result = make_directory_exists_error(L"directory is not empty: ", "/t/x.tool");
    // The number is fixed at 41 while the description comes from errc::directory_not_empty, whose
    // own value differs between platforms.
    EXPECT_EQ(result.code, 41);
    EXPECT_EQ(result.message, text::from_utf8(std::make_error_code(std::errc::directory_not_empty).message()) +
                                  L" directory is not empty: /t/x.tool");
}

TEST(ErrorText, ExceptionTextIsDecodedOrUnknown)
{
    // The two bytes c3 a9 are the UTF-8 form of one character, so the result has four characters.
    // An exception with an empty text gets a fixed phrase instead.
    EXPECT_EQ(exception_text(std::runtime_error("caf\xc3\xa9")), L"caf\u00e9");
    EXPECT_EQ(exception_text(std::runtime_error("")), L"Unknown exception");
}

}  // namespace
