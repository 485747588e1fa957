// Readable names for the cases of a parameterised test, so that a failing
// case says which it is: "upgrade: the selected id" is named
// UpgradeTheSelectedId.
#pragma once

#include <gtest/gtest.h>

#include <string>

// The words of `description` run together, each starting with a capital:
// letters and digits stay, apostrophes go, anything else parts words.
std::string CaseName(const std::string& description);

// The name generator of INSTANTIATE_TEST_SUITE_P for cases that describe
// themselves in a `what` field.
struct NamedByWhat {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return CaseName(info.param.what);
    }
};
