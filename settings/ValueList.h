#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The values of a block write's "Values" field (15, 16), separated by commas or blanks, each
// converted by StrToInt. Raises EConvertError naming the first value that does not convert, or
// the whole text when it holds no value, or a comma with no value on one side.
std::vector<std::int32_t> StrToValues(const std::string& text);
// StrToValues for coils (15), each by StrToCoil.
std::vector<std::int32_t> StrToCoilValues(const std::string& text);
// One coil's value (05, 15), 0 or 1, by StrToInt; any other number raises EConvertError too.
std::int32_t StrToCoil(const std::string& text);
