// The simple case mappings as a table generated from utf8proc's data
// (case_table.inc), for builds where utf8proc cannot be had. Internal to
// text/.
#pragma once

namespace text::internal {

char32_t TableLower(char32_t c);
char32_t TableFold(char32_t c);

}  // namespace text::internal
