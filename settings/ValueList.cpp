/*
 * Splits a text into value strings and converts them one by one into register or coil values. Both
 * list functions share the splitter, which rejects misplaced commas before any conversion starts,
 * then differ only in the converter used. A text without values passes the splitter as an empty
 * list, so each caller rejects it itself.
 */
#include "settings/ValueList.h"

#include "settings/IntegerText.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* Separators = ", \t";

// The values' texts. A run of separators holds at most one comma between two values and none
// before the first or after the last, so no value is left out unnoticed; blanks only separate.
std::vector<std::string> Items(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        // At the end of the text the search gives npos, which min turns into the text's size, so
        // trailing blanks are still checked for commas.
        const std::size_t start = std::min(text.size(), text.find_first_not_of(Separators, at));
        const auto separator = std::string_view(text).substr(at, start - at);
        const auto commas = std::count(separator.begin(), separator.end(), ',');
        const bool first = items.empty();
        const bool last = start == text.size();
        // "1, 2" has one comma between its values and passes; "1,,2" has two, and ",1" and "1,"
        // have one at an edge where none is allowed, so all three raise.
        if (commas > ((first || last) ? 0 : 1))
            RaiseConvertError(text);
        if (last)
            return items;
        at = std::min(text.size(), text.find_first_of(Separators, start));
        items.push_back(text.substr(start, at - start));
    }
}

void RaiseNoCoilValue(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid coil value: 0 or 1");
}

} // namespace

std::vector<std::int32_t> StrToValues(const std::string& text)
{
    const std::vector<std::string> items = Items(text);
    if (items.empty())
        RaiseConvertError(text);
    std::vector<std::int32_t> values;
    values.reserve(items.size());
    for (const std::string& item : items)
        values.push_back(StrToInt(item));
    return values;
}

std::vector<std::int32_t> StrToCoilValues(const std::string& text)
{
    std::vector<std::int32_t> values;
    for (const std::string& item : Items(text))
        values.push_back(StrToCoil(item));
    if (values.empty())
        RaiseConvertError(text);
    return values;
}

std::int32_t StrToCoil(const std::string& text)
{
    const std::int32_t value = StrToInt(text);
    if (value != 0 && value != 1)
        RaiseNoCoilValue(text);
    return value;
}
