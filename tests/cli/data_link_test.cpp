// The build's link to data/: the post-build step (cmake/link_data.cmake) makes <build>/data a
// link to the source tree's data/ whatever was there before, run once or many times, and never
// writes anything through an existing link into the source tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;

// What stands at the link's place before the step runs.
enum class Before { kNothing, kRightLink, kLinkElsewhere, kBrokenLink, kDirectory, kSourceItself };

struct LinkCase {
  const char* name;
  Before before;
  int status;             // of every run of the step
  bool linked_to_source;  // afterwards: a link to the source's data/ (else left as it was)
};

ProcessResult RunLinkStep(const fs::path& source, const fs::path& link, const fs::path& cwd) {
  return RunProcess({KESTREL_CMAKE_COMMAND, "-DSOURCE=" + source.string(), "-DLINK=" + link.string(), "-P",
                     std::string(KESTREL_SOURCE_DIR) + "/cmake/link_data.cmake"},
                    cwd);
}

// Every path under `dir`, links not followed.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(entry.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DataLink, LinksTheSourceDataAndNeverWritesThroughALink) {
  const LinkCase cases[] = {
      {"nothing there", Before::kNothing, 0, true},
      {"the right link already", Before::kRightLink, 0, true},
      {"a link to another tree", Before::kLinkElsewhere, 0, true},
      {"a broken link", Before::kBrokenLink, 0, true},
      {"a real directory", Before::kDirectory, 1, false},
      {"an in-source build", Before::kSourceItself, 0, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path source = dir / "src/data";
    const fs::path other = dir / "other/data";
    fs::create_directories(source / "kestrel");
    fs::create_directories(other);
    fs::create_directories(dir / "build");
    std::ofstream(source / "kestrel/kestrel_sequence.txt") << "bars=128\n";
    std::ofstream(other / "mine.txt") << "keep\n";
    fs::path link = dir / "build/data";
    switch (c.before) {
      case Before::kNothing: break;
      case Before::kRightLink: fs::create_directory_symlink(source, link); break;
      case Before::kLinkElsewhere: fs::create_directory_symlink(other, link); break;
      case Before::kBrokenLink: fs::create_directory_symlink(dir / "gone/data", link); break;
      case Before::kDirectory: fs::create_directory(link); break;
      case Before::kSourceItself: link = source; break;
    }
    const std::vector<std::string> source_before = Listing(source);
    const std::vector<std::string> other_before = Listing(other);

    // Every build runs the step again.
    for (int run = 0; run < 3; ++run) {
      const ProcessResult step = RunLinkStep(source, link, dir.path);
      EXPECT_EQ(step.status, c.status) << "run " << run << ": " << step.err;
    }

    if (c.linked_to_source) {
      ASSERT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(fs::read_symlink(link), source);
      EXPECT_TRUE(fs::is_regular_file(link / "kestrel/kestrel_sequence.txt"));
    } else if (c.before == Before::kDirectory) {
      EXPECT_FALSE(fs::is_symlink(link));
      EXPECT_TRUE(fs::is_empty(link));
    }
    EXPECT_EQ(Listing(source), source_before);
    EXPECT_EQ(Listing(other), other_before);
  }
}

// The build tree this test belongs to: its data/ is the link, and nothing of the build landed in
// the source tree's data/ (a nested link there once pointed to one machine's absolute path).
TEST(DataLink, ThisBuildTreeLinksTheSourceData) {
  const fs::path source = fs::path(KESTREL_SOURCE_DIR) / "data";
  const fs::path link = fs::path(KESTREL_BINARY_DIR) / "data";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), source);
  EXPECT_FALSE(fs::exists(fs::symlink_status(source / "data")));
}

}  // namespace
