// Inputs that open but cannot seek (a named pipe) fail with "Seek failure."
// and are left in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "pipeline/extractor.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureStdout;
using testing_support::ScratchFolder;

// A named pipe held open for reading and writing, so that opening it for
// reading does not wait for a writer.
class OpenPipe {
 public:
  explicit OpenPipe(const fs::path& path) {
    if (std::system(("mkfifo '" + path.string() + "' 2>/dev/null").c_str()) == 0) {
      holder_.open(path, std::ios::in | std::ios::out);
    }
  }
  bool made() const { return holder_.is_open(); }

 private:
  std::fstream holder_;
};

TEST(UnseekableInputTest, FailsWithSeekFailureAndIsKept) {
  const std::pair<const char*, std::function<bool(const std::string&)>> operations[] = {
      {"0001.zrc", &Extractor::UnpackZrc},
      {"0001.bin", [](const std::string& path) { return Extractor::SortBinFile(path, true); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    ScratchFolder scratch;
    const fs::path path = scratch.path() / name;
    OpenPipe pipe(path);
    if (!pipe.made()) GTEST_SKIP() << "no named pipes here";
    CaptureStdout capture;
    EXPECT_FALSE(operation(path.string()));
    EXPECT_EQ(capture.text(), "Seek failure.\n");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
