// The tool factory: turns a tool kind code into a new tool object owned by a toolbox.
//
// Each tool kind is made by the constructor registered for its code; the subsystem that
// brings a kind registers it. A kind without a registered constructor makes no tool.
#pragma once

#include "core/GPTool.h"

// Makes a new tool of one kind owned by `owner` (null for none): the new object's GPTool
// part with reference count 1, the caller's. Null when it cannot be made. May throw
// std::bad_alloc; CreateToolByType stops it.
using tool_constructor = GPTool* (*)(IGPToolCache* owner);

// Registers `constructor` (null to remove) for `kind`, one of the seven kind codes, and
// gives back the constructor registered before (null when none was). A code outside 1 to
// 7 registers nothing and gives null. Registrations happen while the process starts up or
// a test sets up, not while tools are being made elsewhere.
tool_constructor RegisterToolKind(LONG kind, tool_constructor constructor) noexcept;

// A new tool of `kind` whose owner is `toolbox` (its IGPToolCache; null for none), with
// reference count 1 held by the caller: the caller destroys it through its deleting
// destructor (delete) when it cannot fill it, else lets it go through Release. Null for a
// code outside 1 to 7, a kind without a constructor, or a constructor that fails.
GPTool* CreateToolByType(IGPToolCache* toolbox, LONG kind) noexcept;
