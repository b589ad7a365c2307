/*
 * Checks case-blind name lookup. match_entry_case finds the single entry of a folder whose name
 * equals the asked one when ASCII letters are folded. match_path_case applies that to each
 * component of a path, and take_spelling_on_disk rewrites a path to the disk's spelling. Folder
 * listings are kept between calls, counted by name_listing_reads and bounded by
 * kNameListingFolders. The third argument selects the reload rule.
 */
#include "compiler/name_case_match.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "descriptors_held.h"
#include "page_test_support.h"

namespace ombrisa {
namespace {

using test_support::TempTree;

struct EntryCase {
  const char* name;
  const char* asked;
  const char* found;  // null: not found
};

TEST(NameCaseMatch, OneEntryOfTheNameWithoutRegardToCase) {
  TempTree tree;
  tree.write("header.asp", "");
  tree.write("Dup.inc", "");
  tree.write("dup.INC", "");
  tree.write("\xC3\xA9t\xC3\xA9.asp", "");  // "été.asp": only ASCII letters fold
  tree.write("Sub/x", "");
  // "dup.inc" fits both Dup.inc and dup.INC, so it matches neither. Empty names, ".", ".." and
  // names holding "/" never match.
  const EntryCase cases[] = {
      {"another case", "Header.asp", "header.asp"},
      {"every letter in capitals", "HEADER.ASP", "header.asp"},
      {"the spelling on disk", "header.asp", "header.asp"},
      {"a folder", "SUB", "Sub"},
      {"two entries of the name", "dup.inc", nullptr},
      {"no entry of the name", "footer.asp", nullptr},
      {"a longer name", "header.aspx", nullptr},
      {"non-ASCII letters are not folded", "\xC3\x89T\xC3\x89.ASP", nullptr},
      {"empty name", "", nullptr},
      {"the folder itself", ".", nullptr},
      {"its parent", "..", nullptr},
      {"a path", "sub/x", nullptr},
  };
  for (const EntryCase& c : cases) {
    std::string found = "untouched";
    const bool matched = match_entry_case(tree.root(), c.asked, 1, found);
    EXPECT_EQ(matched, c.found != nullptr) << c.name;
    if (c.found) {
      EXPECT_EQ(found, c.found) << c.name;
    }
  }
  std::string found;
  // A file or an absent path given as the folder returns false.
  EXPECT_FALSE(match_entry_case(tree.path("header.asp"), "x", 1, found)) << "a file is no folder";
  EXPECT_FALSE(match_entry_case(tree.path("none"), "x", 1, found)) << "a folder that does not exist";
}

TEST(NameCaseMatch, PathsMatchedComponentByComponent) {
  TempTree tree;
  tree.write("Inc/Sub/Page.asp", "");
  tree.write("inc2/a.inc", "");
  tree.write("inc2/A.inc", "");
  const std::string root = tree.root();
  // "." and ".." are kept as written while the names around them are matched, so "SUB/../sub"
  // becomes "Sub/../Sub".
  struct Case {
    const char* name;
    std::string asked;
    std::string found;  // empty: not found
  } cases[] = {
      {"every component in another case", root + "/INC/sub/page.ASP", root + "/Inc/Sub/Page.asp"},
      {"only the last one", root + "/Inc/Sub/PAGE.asp", root + "/Inc/Sub/Page.asp"},
      {"dot segments kept as written", root + "/inc/./SUB/../sub/page.asp", root + "/Inc/./Sub/../Sub/Page.asp"},
      {"as spelled", root + "/Inc/Sub/Page.asp", root + "/Inc/Sub/Page.asp"},
      {"a missing component", root + "/inc/other/page.asp", ""},
      {"two spellings on disk", root + "/inc2/A.INC", ""},
      {"the spelling that exists among two", root + "/inc2/A.inc", root + "/inc2/A.inc"},
      {"through a file", root + "/inc/sub/page.asp/x", ""},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(match_path_case(c.asked, 1, out), !c.found.empty()) << c.name;
    if (!c.found.empty()) {
      EXPECT_EQ(out, c.found) << c.name;
    }
  }
}

// The listing of a folder is read once and kept: a flood of names it does
// not hold reads it no second time, and it is read again only by the reload
// rules (0 never, 1 when the folder changed).
// Out of descriptors no folder can be listed: that is no answer that the
// file is not there, and nothing is kept of it.
TEST(NameCaseMatch, FoldersNotReadForWantOfDescriptorsAreNoAnswer) {
  TempTree tree;
  tree.write("Inc/Part.inc", "");
  const std::string asked = tree.path("inc/part.INC");
  std::string path = asked;
  {
    // While held, descriptors are used up, so no folder can be opened; the call returns false and
    // leaves the path unchanged.
    DescriptorsHeld held;
    ASSERT_TRUE(held.holding());
    EXPECT_FALSE(take_spelling_on_disk(path, 1));
    EXPECT_EQ(path, asked);
  }
  // Once the scope releases them, the same call succeeds, so the failed attempt kept nothing.
  EXPECT_TRUE(take_spelling_on_disk(path, 1));
  EXPECT_EQ(path, tree.path("Inc/Part.inc"));
  std::string missing = tree.path("inc/none.inc");
  EXPECT_TRUE(take_spelling_on_disk(missing, 1));  // not there: an answer
  EXPECT_EQ(missing, tree.path("inc/none.inc"));
}

TEST(NameCaseMatch, ListingsFollowTheReloadRules) {
  TempTree tree;
  tree.write("page.asp", "");
  std::string found;
  ASSERT_TRUE(match_entry_case(tree.root(), "PAGE.asp", 0, found));
  const uint64_t reads = name_listing_reads();
  std::string missing = "missing-";
  for (int i = 0; i < 2000; ++i) {
    // Keeps the 8-byte "missing-" and appends the number, giving 2000 distinct absent names.
    missing.resize(8);
    missing += std::to_string(i);
    EXPECT_FALSE(match_entry_case(tree.root(), missing, 1, found));
  }
  EXPECT_EQ(name_listing_reads(), reads) << "an unchanged folder is not read again";

  tree.write("New.asp", "");
  // Under rule 0 the kept listing is not reloaded, although New.asp was just written.
  EXPECT_FALSE(match_entry_case(tree.root(), "new.asp", 0, found)) << "interval 0 keeps the listing";
  EXPECT_EQ(name_listing_reads(), reads);
  ASSERT_TRUE(match_entry_case(tree.root(), "new.asp", 1, found)) << "interval 1 sees the changed folder";
  EXPECT_EQ(found, "New.asp");
  EXPECT_EQ(name_listing_reads(), reads + 1);
  EXPECT_TRUE(match_entry_case(tree.root(), "NEW.ASP", 60000, found)) << "within the interval";
  EXPECT_EQ(name_listing_reads(), reads + 1);
}

TEST(NameCaseMatch, KeptFoldersAreBounded) {
  TempTree tree;
  std::string found;
  // Lists kNameListingFolders + 1 new, empty folders, one more than may be kept.
  for (size_t i = 0; i <= kNameListingFolders; ++i) {
    std::string folder = tree.root();
    folder += "/f";
    folder += std::to_string(i);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(match_entry_case(folder, "missing", 1, found));
  }
  EXPECT_LE(name_listing_folders(), kNameListingFolders);
}

}  // namespace
}  // namespace ombrisa
