// The vector HTML planners against their reference, where the processor
// runs AVX2. This file is built for any x86 processor: a file built for
// AVX2 may use its instructions in the code that registers its tests, which
// runs when the test program starts, and would stop it with an illegal
// instruction on a processor without AVX2, or where the system has not
// turned AVX on (XSAVE).

#include "html_plan_checks.h"

#include "platform/processor_features.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlPlan, GroupedPlannersMatchTheReference) {
    if (!processor_has(ProcessorFeature::avx2)) {
        GTEST_SKIP() << "no AVX2";
    }
    check_grouped_planners();
}

TEST(HtmlPlan, SparsePlannerMatchesTheReference) {
    if (!processor_has(ProcessorFeature::avx2)) {
        GTEST_SKIP() << "no AVX2";
    }
    check_sparse_planner();
}

} // namespace
