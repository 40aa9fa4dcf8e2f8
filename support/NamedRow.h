#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace NamedRows {

// A row of a parameterised table, which gtest shows and names its test by: derive the table's
// row from it and give the row's name first.
struct TNamedRow {
    std::string Name;
};

// Constrained, so that it outranks gtest's own printer for every row, and only for rows.
template <class Row>
requires std::derived_from<Row, TNamedRow>
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.Name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for a table of named rows.
struct TRowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        return info.param.Name;
    }
};

} // namespace NamedRows

using NamedRows::TNamedRow;
using NamedRows::TRowName;
