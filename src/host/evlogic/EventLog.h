// Evlogic's event log: timing and diagnostic lines that the host records when logging is
// switched on. The log is on when the setting VORN_EVENT_LOG (environment) names a file,
// to which each line is appended as UTF-8, or while a sink is installed (tests install
// one). Never write secrets to it.
#pragma once

#include <functional>
#include <string>

class EventLog {
public:
    // Receives each written line with its event type.
    using sink = std::function<void(const std::wstring& text, int type)>;

    static bool IsEnabled();
    // Appends "text" (one line) with its event type; `flush` forces the file to be flushed.
    // Does nothing while the log is off. Never throws.
    static void Write(const std::wstring& text, int type, bool flush);
    // Installs a sink in place of the file (an empty one removes it); returns the old one.
    static sink SetSink(sink replacement);
};
