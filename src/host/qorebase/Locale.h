// Qorebase's locale service: the language and country codes of the user interface and the
// country code of the user's locale.
#pragma once

#include "host/qorebase/String.h"

// The user interface's language code, lower case ("de"): the setting VORN_UI_LANGUAGE (an
// environment variable such as "de" or "de-AT") when it is set and not empty, else the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, read as
// language[_COUNTRY][.encoding][@modifier]. Empty for "C", "POSIX" or nothing set. Read
// anew on each call.
String AfGetUILanguageCode();
// The country code of the same text, upper case ("AT"); empty when it names none.
String AfGetUICountryCode();
// The country code of the user's locale: the first of LC_ALL, LC_CTYPE and LANG that is
// set and not empty, upper case; empty when it names none.
String AfGetLocaleCountryCode();
