// The command line's bus trace (--bus-trace) as a file: read back by GTKWave's
// own converters with the same values, and never one file with another output.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/vcd.h"

namespace {

// The command line's dump, read by GTKWave's own converters (to its FST and
// back), gives the same values; and it shares no file with another output.
TEST(BusTraceFile, GtkwaveReadsItBackWithTheSameValues) {
  test::Scratch dir;
  dir.Write("steer.keys", test::SteeringKeys);
  const test::Finished run =
      test::RunIntro({"--display=none", "--keys=steer.keys", "--bus-trace=bus.vcd"}, dir.Path());
  ASSERT_EQ(run.Code, 0) << run.Err;
  const std::string vcd = test::ReadWhole(dir.Path() / "bus.vcd");
  const test::Dump ours = test::ReadDump(vcd);
  ASSERT_EQ(ours.Error, "");
  EXPECT_EQ(ours.Changes.size(), 12u);

  const test::Finished clash = test::RunIntro(
      {"--display=none", "--frames=5", "--bus-trace=x.vcd", "--trace=./x.vcd"}, dir.Path());
  EXPECT_EQ(clash.Code, 2);
  EXPECT_NE(clash.Err.find("--trace=./x.vcd and --bus-trace=x.vcd name the same file"),
            std::string::npos)
      << clash.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.vcd"));

  if (std::system("command -v vcd2fst >/dev/null 2>&1 && command -v fst2vcd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GTKWave's vcd2fst and fst2vcd are not installed";
  const test::Finished toFst = test::Run({"vcd2fst", "bus.vcd", "bus.fst"}, dir.Path());
  ASSERT_EQ(toFst.Code, 0) << toFst.Err;
  EXPECT_EQ(toFst.Err, "") << "vcd2fst complained";
  const test::Finished back = test::Run({"fst2vcd", "bus.fst"}, dir.Path(),
                                        test::OutTo((dir.Path() / "back.vcd").string()));
  ASSERT_EQ(back.Code, 0) << back.Err;
  const test::Dump theirs = test::ReadDump(test::ReadWhole(dir.Path() / "back.vcd"));
  ASSERT_EQ(theirs.Error, "");
  ASSERT_EQ(theirs.Changes.size(), ours.Changes.size());
  for (const auto& [name, changes] : ours.Changes) {
    ASSERT_EQ(theirs.Changes.count(name), 1u) << name;
    EXPECT_TRUE(theirs.Changes.at(name) == changes) << name << " differs after the round trip";
  }
}

// A dump that cannot be written whole (a file size limit, as a full disk)
// stops the run, says why, exits 1 and leaves nothing half-written: the file
// that stood at the path keeps what it had.
TEST(BusTraceFile, AWriteThatFailsStopsTheRunAndLeavesTheOldFile) {
  test::Scratch dir;
  dir.Write("bus.vcd", "what was there\n");
  test::Launch launch;
  launch.Err = (dir.Path() / "err.txt").string();
  launch.Ignored = {SIGXFSZ};
  launch.FileSizeLimit = 200000;
  const test::Finished run =
      test::Run({test::IntroPath(), "--display=none", "--frames=2000", "--bus-trace=bus.vcd"},
                dir.Path(), launch);
  EXPECT_EQ(run.Code, 1);
  const std::string err = test::ReadWhole(dir.Path() / "err.txt");
  EXPECT_NE(err.find("--bus-trace: bus.vcd: File too large"), std::string::npos) << err;
  EXPECT_NE(err.find("powered off: the bus trace could not be written"), std::string::npos) << err;
  EXPECT_EQ(test::ReadWhole(dir.Path() / "bus.vcd"), "what was there\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

}  // namespace
