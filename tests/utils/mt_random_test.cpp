#include "utils/mt_random.h"

#include <gtest/gtest.h>
TEST(MtRandom, Placeholder) { mt_random r; EXPECT_EQ(r.rand_long(), 3499211612U); }
