// The composed messages of failed toolbox-format operations, and the rule by which an
// exception becomes a result at an operation's edge.
//
// D(n) below is the standard library's description of error number n in the generic
// (errno-style) category, decoded from its narrow text as UTF-8. The composers fail only by
// running out of memory, which they let through.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime_support/error_type.h"

namespace lib_utbx {

// A read, parse, write or save failed: the generic number of an input/output error.
inline constexpr int io_error_code = 5;
// A folder to be made exists already. Callers test for exactly 41 (the number of "directory
// not empty" where the format was defined), whatever this platform's errno for it is.
inline constexpr int directory_exists_code = 41;

// The description of generic error number `code`.
std::wstring describe_error(int code);
// The description of `error` in its own category.
std::wstring describe_error(const std::error_code& error);

// The exception's message decoded from UTF-8, or "Unknown exception" when it has none.
std::wstring exception_text(const std::exception& e);
inline constexpr std::wstring_view unknown_exception_text = L"Unknown exception";

// Appends the text of a file-system path (UTF-8 decoded) to `message`.
void append_path(std::wstring& message, const std::filesystem::path& path);
// The wide text of a file-system path.
std::wstring path_text(const std::filesystem::path& path);

// {code, D(code) " " " : " text}: a parse failure (two blanks before the colon).
utbx::error_type make_error(int code, std::wstring_view text);

// {code, D(code) " save file: '" entry_path "' : " text}.
utbx::error_type make_save_file_error(int code, std::wstring_view entry_path, std::wstring_view text);

// {error.value(), description of error " " text path}.
utbx::error_type make_io_error(const std::error_code& error, std::wstring_view text,
                               const std::filesystem::path& path);
// {error.value(), description of error " " ": " text}.
utbx::error_type make_io_error(const std::error_code& error, std::wstring_view text);

// {41, description of "directory not empty" " " text path}: make_io_error's form with the
// code callers test for.
utbx::error_type make_directory_exists_error(std::wstring_view text, const std::filesystem::path& path);

// {code, D(code) " " fixed_text path}.
utbx::error_type make_file_error(int code, std::wstring_view fixed_text, std::wstring_view path);
// {code, D(code) " " fixed_text path " - " reason}.
utbx::error_type make_file_error(int code, std::wstring_view fixed_text, std::wstring_view path,
                                 std::wstring_view reason);
// The coding form: {code, D(code) " Faied to read file: " path " unsupported coding."}.
utbx::error_type make_file_error(int code, std::wstring_view path);

// Fixed texts of the composed messages; their spelling is what stored logs and callers
// already match on.
inline constexpr std::wstring_view read_file_failed_text = L"Faied to read file: ";
inline constexpr std::wstring_view write_text_file_failed_text = L"Faied to write text file: ";
inline constexpr std::wstring_view write_file_failed_text = L"Faied to write file: ";
inline constexpr std::wstring_view open_file_failed_text = L"Faied to open file: ";
inline constexpr std::wstring_view save_file_failed_text = L"Cannot save file: ";
inline constexpr std::wstring_view create_directory_text = L"create directory: ";
inline constexpr std::wstring_view delete_directory_text = L"delete directory: ";
inline constexpr std::wstring_view rename_directory_text = L"rename directory:";
inline constexpr std::wstring_view directory_not_empty_text = L"directory is not empty: ";

}  // namespace lib_utbx
