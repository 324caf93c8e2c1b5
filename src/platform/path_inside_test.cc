/*
 * Checks when a host path counts as inside the installation. IsSameOrBelow is tested on plain
 * strings. CheckLeadsInside is then tested against real folders and symbolic links in a temporary
 * folder, where each path and each root is resolved before they are compared.
 */
#include "platform/path_inside.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

TEST(PathInsideTest, SameOrBelowComparesWholeNames) {
  EXPECT_TRUE(IsSameOrBelow("/srv/c", "/srv/c"));
  EXPECT_TRUE(IsSameOrBelow("/srv/c/x", "/srv/c"));
  // "/srv/cc" starts with the characters of "/srv/c" but names another folder, so a bare prefix
  // match would be wrong here.
  EXPECT_FALSE(IsSameOrBelow("/srv/cc", "/srv/c"));
  EXPECT_FALSE(IsSameOrBelow("/srv", "/srv/c"));
  // The root "/" holds every absolute path.
  EXPECT_TRUE(IsSameOrBelow("/anything", "/"));
}

// Two drives in different host folders, and links planted between and out
// of them: a place inside either drive is inside.
TEST(PathInsideTest, EachRootCountsAndLinksAreResolvedFirst) {
  Env* env = Env::Default();
  TempDir dir;
  std::string base;
  // The temporary folder is resolved first, so the expected places are written in the same form as
  // the ones CheckLeadsInside reports.
  ASSERT_TRUE(env->RealPath(dir.path(), &base).ok());
  for (const char* folder : {"c/ARCHIVI", "e/dati", "outside"}) ASSERT_TRUE(CreateDirs(env, base + "/" + folder).ok());
  ASSERT_TRUE(env->CreateSymlink(base + "/e/dati", base + "/c/ARCHIVI/ToE").ok());
  ASSERT_TRUE(env->CreateSymlink(base + "/outside", base + "/c/ARCHIVI/Out").ok());
  // Relative to c/ARCHIVI this points two folders up, to outside/new, which does not exist; a
  // dangling link still counts as where it points.
  ASSERT_TRUE(env->CreateSymlink("../../outside/new", base + "/c/ARCHIVI/Dangling").ok());
  ASSERT_TRUE(env->CreateSymlink(base + "/c", base + "/drive-c").ok());  // a root given through a link
  // The first root is a link to c, so it matches paths under c only once it is resolved.
  const std::vector<std::string> roots = {base + "/drive-c", base + "/e"};
  struct Case {
    std::string path;
    bool inside;
    std::string leads_to;
  } cases[] = {
      {base + "/c/ARCHIVI", true, base + "/c/ARCHIVI"},
      {base + "/c/ARCHIVI/LOG", true, base + "/c/ARCHIVI/LOG"},  // not there yet
      {base + "/c", true, base + "/c"},
      {base + "/c/ARCHIVI/ToE/LOG", true, base + "/e/dati/LOG"},
      {base + "/c/ARCHIVI/Out", false, base + "/outside"},
      {base + "/c/ARCHIVI/Out/LOG", false, base + "/outside/LOG"},
      {base + "/c/ARCHIVI/Dangling", false, base + "/outside/new"},
      {base + "/c/../outside", false, base + "/outside"},
  };
  // In the last case ".." is applied before the comparison, so c/../outside leads to outside
  // although its text starts inside c.
  for (const Case& c : cases) {
    std::string leads_to;
    Status s = CheckLeadsInside(env, c.path, roots, &leads_to);
    EXPECT_EQ(s.ok(), c.inside) << c.path << ": " << s.ToString();
    EXPECT_EQ(leads_to, c.leads_to) << c.path;
    if (!c.inside) {
      EXPECT_EQ(s.code(), Status::Code::kPermission);
      EXPECT_EQ(s.message(), c.path + " leads to " + c.leads_to + ", outside the installation");
    }
  }
  EXPECT_FALSE(CheckLeadsInside(env, base + "/c", {}).ok()) << "no roots: nothing is inside";
}

}  // namespace
}  // namespace zefora
