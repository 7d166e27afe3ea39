#pragma once

// The checks of the vector HTML planners, compiled for AVX2 on their own:
// only their caller's file registers tests, so that nothing of theirs runs
// before the processor is known to have AVX2.

// The grouped planners (AVX2, and SSSE3 a line at a time) against the
// reference, field by field.
void check_grouped_planners();
// The sparse planner against the reference.
void check_sparse_planner();
