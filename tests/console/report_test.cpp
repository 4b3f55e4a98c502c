// Tests of the one-line report.
#include "console/report.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace {

using testing_support::CaptureStdout;

TEST(ReportTest, PrintsExactlyOneLineAndFails) {
  // Stands before the calls, so that it captures what each prints.
  CaptureStdout output;
  EXPECT_FALSE(console::PrintError("Seek failure."));
  EXPECT_FALSE(console::Report(io::Fail("Read failure.")));
  // A silent failure still returns false, but adds no line to the text compared below.
  EXPECT_FALSE(console::Report(io::FailSilently()));
  EXPECT_TRUE(console::Report(io::Ok()));
  EXPECT_EQ(output.text(), "Seek failure.\nRead failure.\n");
}

}  // namespace
