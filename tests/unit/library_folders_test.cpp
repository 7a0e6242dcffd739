// The client finds its plug-in, its web-process extension and its artwork
// from its own executable: the build tree's copies when run from there, the
// ones installed beside it otherwise, wherever the tree was installed.
#include <gtest/gtest.h>

#include "generated/build_settings.h"
#include "helpers/library_folders.h"

namespace lorvane {
namespace {

TEST(LibraryFoldersTest, AnInstalledClientLooksBesideItsOwnPrefix) {
  // The folders as the package lays them out, under any root.
  const std::string lib(settings::kInstalledLibDirFromBin);
  const std::string data(settings::kInstalledDataDirFromBin);
  ASSERT_TRUE(lib.starts_with("../lib")) << lib;
  ASSERT_EQ(data, "../share/lorvane");
  const std::string libTail = lib.substr(3);  // "lib/<multiarch>/lorvane"
  for (const std::string root : {"/usr", "/tmp/scratch root/usr", "/opt/lorvane"}) {
    SCOPED_TRACE(root);
    const auto folders = libraryFoldersFor(root + "/bin", "webext");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], root + "/bin/webext");
    EXPECT_EQ(folders[1], root + "/" + libTail + "/webext");
    EXPECT_EQ(assetPathFor(root + "/bin", "images/logo.png"), root + "/share/lorvane/assets/images/logo.png");
  }
}

TEST(LibraryFoldersTest, OnlyTheBuildTreeItselfCountsAsTheBuildTree) {
  const std::string build(settings::kBuildTreeDir);
  EXPECT_EQ(libraryFoldersFor(build + "/tests")[1], build);
  EXPECT_EQ(assetPathFor(build, "images/logo.png"), std::string(settings::kSourceAssetsDir) + "/images/logo.png");
  // A sibling folder whose name merely starts like the build tree is an install.
  EXPECT_NE(libraryFoldersFor(build + "-installed/bin")[1], build);
  EXPECT_EQ(assetPathFor(build + "-installed/bin", "x.png"), build + "-installed/share/lorvane/assets/x.png");
}

}  // namespace
}  // namespace lorvane
