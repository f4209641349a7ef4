/*
 * Turns error numbers, exceptions and paths into the wide messages of failed operations. The
 * composers begin with a description from describe_error, append fixed separators and the caller's
 * text, and return the result with its code. Longer forms extend the result of a shorter one, so a
 * change to a shorter form shows in those built on it.
 */
#include "toolbox_format/storage/error_text.h"

#include "platform/text.h"

namespace lib_utbx {

std::wstring describe_error(int code) { return text::from_utf8(std::generic_category().message(code)); }

// Asks the error's own category, so a system error number is not read as an errno value.
std::wstring describe_error(const std::error_code& error) { return text::from_utf8(error.message()); }

std::wstring exception_text(const std::exception& e)
{
    const char* what = e.what();
    // The null test must come first, as the second test reads the character.
    if (what == nullptr || *what == '\0')
        return std::wstring(unknown_exception_text);
    return text::from_utf8(what);
}

std::wstring path_text(const std::filesystem::path& path) { return text::from_utf8(path.string()); }

void append_path(std::wstring& message, const std::filesystem::path& path) { message += path_text(path); }

utbx::error_type make_error(int code, std::wstring_view text)
{
    std::wstring message = describe_error(code);
    message += L"  : ";
    message += text;
    return {code, std::move(message)};
}

utbx::error_type make_save_file_error(int code, std::wstring_view entry_path, std::wstring_view text)
{
    std::wstring message = describe_error(code);
    message += L" save file: '";
    message += entry_path;
    message += L"' : ";
    message += text;
    return {code, std::move(message)};
}

utbx::error_type make_io_error(const std::error_code& error, std::wstring_view text,
                               const std::filesystem::path& path)
{
    std::wstring message = describe_error(error);
    message += L' ';
    message += text;
    // Nothing is put between text and path, so the text must bring its own ending, as "create
    // directory: " does.
    append_path(message, path);
    return {error.value(), std::move(message)};
}

utbx::error_type make_io_error(const std::error_code& error, std::wstring_view text)
{
    std::wstring message = describe_error(error);
    message += L" : ";
    message += text;
    return {error.value(), std::move(message)};
}

utbx::error_type make_directory_exists_error(std::wstring_view text, const std::filesystem::path& path)
{
    utbx::error_type result = make_io_error(std::make_error_code(std::errc::directory_not_empty), text, path);
    // Replaced after composing, so the message describes this platform's error while the code is
    // fixed: on Linux the errno is 39, but callers get 41.
    result.code = directory_exists_code;
    return result;
}

utbx::error_type make_file_error(int code, std::wstring_view fixed_text, std::wstring_view path)
{
    std::wstring message = describe_error(code);
    message += L' ';
    message += fixed_text;
    message += path;
    return {code, std::move(message)};
}

utbx::error_type make_file_error(int code, std::wstring_view fixed_text, std::wstring_view path,
                                 std::wstring_view reason)
{
    // The path ends the shorter message, so the reason can simply be appended.
    utbx::error_type result = make_file_error(code, fixed_text, path);
    result.message += L" - ";
    result.message += reason;
    return result;
}

utbx::error_type make_file_error(int code, std::wstring_view path)
{
    // For the path a.txt the message ends in "Faied to read file: a.txt unsupported coding."
    utbx::error_type result = make_file_error(code, read_file_failed_text, path);
    result.message += L" unsupported coding.";
    return result;
}

}  // namespace lib_utbx
