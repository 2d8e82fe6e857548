#pragma once
// The string tables by resource language; see res/Language.h for lookups.
#include <cstddef>

#include "res/Language.h"

namespace lumivo {

// The text of one id in one language's own table, or null when that table
// lacks it (or there is no table for the language).
const char* FindTableString(LANGID resourceLanguage, UINT id);

// Languages that have a table, and the last id each one holds.
struct StringTableInfo {
    LANGID language;
    UINT lastId;
};
size_t StringTableCount();
StringTableInfo StringTableAt(size_t index);

}  // namespace lumivo
