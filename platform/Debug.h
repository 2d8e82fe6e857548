#pragma once
// One debug sink for the whole program: silent unless LUMIVO_DEBUG is set
// in the environment, then written to stderr.

namespace lumivo {

bool DebugEnabled();
// Writes the text as it is (no newline added).
void DebugOutput(const char* text);
// printf-style; the text is formatted only when the sink is enabled.
void DebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumivo
