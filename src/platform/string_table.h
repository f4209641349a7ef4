// Resource strings. There are no resource sections here: each module registers a string
// table compiled into it, and LoadStringW reads it with the real platform's rules.
#pragma once

#include <span>

#include "platform/win_types.h"

struct string_table_entry {
    UINT id;
    LPCWSTR text;  // static storage; null or empty reads as missing, as on the real platform
};

// Makes `entries` the string table of the module that holds `address_in_module` (its
// HMODULE, or any address inside it, such as that of the table itself), replacing any table
// it had. The entries and their texts are not copied and must outlive the registration;
// the module unregisters before it unloads. When an id repeats, the first entry counts.
// An address in no loaded image: FALSE and ERROR_MOD_NOT_FOUND.
BOOL register_string_table(LPCVOID address_in_module, std::span<const string_table_entry> entries);
// Removes the table of the module that holds the address; TRUE when it had one.
BOOL unregister_string_table(LPCVOID address_in_module);

// Copies at most max_chars - 1 characters of string `id` and a terminator into `buffer` and
// returns the number copied. With max_chars 0, `buffer` is taken as an LPWSTR* and
// receives a read-only pointer to the text itself, and the result is its full length.
// A null `instance` is the main program. Missing: 0 (an empty buffer, or a null pointer in
// the max_chars 0 form), and ERROR_RESOURCE_NAME_NOT_FOUND for an id the table lacks,
// ERROR_RESOURCE_TYPE_NOT_FOUND when the module has no table. A null buffer or negative
// size: 0 and ERROR_INVALID_PARAMETER.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max_chars);
