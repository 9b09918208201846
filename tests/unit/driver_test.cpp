#include <gtest/gtest.h>
#include "setup.h"
#include "sim.h"
TEST(Smoke, Runs) { sim::Reset(); char none[] = ""; EXPECT_EQ(0, WinMain(sim::Module(), nullptr, none, SW_SHOWDEFAULT)); for (auto &l : sim::Transcript()) printf("%s\n", l.c_str()); }
