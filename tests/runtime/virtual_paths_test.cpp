/*
 * Table tests for the virtual-path helpers: finding a URL's script path, cleaning slashes and dot
 * segments, finding the physical site root from a page and its URL, mapping Server-style path
 * arguments, and checking that a page lies within a root, on disk or as text. Most checks are
 * tables whose rows give an input and its expected output and print the input on failure. The
 * PathWithinRoot fixture builds a small tree that includes a link leaving the root, and several of
 * its tests change the tree between calls to show that each answer reflects the disk at that
 * moment. The Probes tests cover the C entry points that copy these results into caller buffers.
 */
#include "runtime/virtual_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "runtime_test_support.h"

namespace ombrisa {
namespace {

// One row of a string-in, string-out table; both fields are C strings so the rows can be
// brace-initialised.
struct TextCase {
  const char* in;
  const char* out;
};

TEST(ScriptPathOfUrl, Table) {
  // The rows fix where the script part of a URL ends: the query goes first, then the path is cut
  // after a dotted segment like "page.asp" or "a.tar.gz". Segments such as "release1.2", "a.1b",
  // "a.b!" and "a.b." do not end it, and "/dir.v2/page.asp/" shows the cut landing after the later
  // of two dotted segments. Backslashes separate segments the same way slashes do.
  const TextCase cases[] = {
      {"/app/page.asp/extra/info?x=1", "/app/page.asp"},
      {"/app/release1.2/", "/app/release1.2/"},
      {"/a/b", "/a/b"},
      {"/", "/"},
      {"", ""},
      {"?x=1", ""},
      {"/a.b-c_1/d", "/a.b-c_1"},
      {"/a.1b/c", "/a.1b/c"},
      {"/x.asp?y=/z.asp", "/x.asp"},
      {"/dir.v2/page.asp/", "/dir.v2/page.asp"},
      {"\\app\\p.asp\\more", "\\app\\p.asp"},
      {"/a.tar.gz/x", "/a.tar.gz"},
      {"/a.b!/c.asp/d", "/a.b!/c.asp"},
      {"/a.b./c", "/a.b./c"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_path_of_url(c.in), c.out) << c.in;
}

TEST(NormalizeSlashes, Table) {
  // Backslashes become slashes and "." segments vanish, but a lone "/." stays and ".." is left
  // alone, as "/a/../b" shows.
  const TextCase cases[] = {
      {"\\a\\.\\b\\.", "/a/b"}, {"/.", "/."}, {"/a/../b", "/a/../b"}, {"/a/././b", "/a/b"}, {"a/./", "a/"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_slashes(c.in), c.out) << c.in;
}

TEST(ResolveVirtualPath, Table) {
  // The root is the page's path with the URL's script path taken off its end. The match ignores
  // case, but the result keeps the page's own case ("/SRV/site"). The result is empty when the URL
  // is not the page's tail, when nothing would be left above "/", or when the URL is just "/". A
  // non-empty root_override replaces all of this and is cleaned: backslashes become slashes, "."
  // and empty segments are dropped, and a trailing slash is removed unless the root is bare.
  struct {
    const char* page;
    const char* url;
    const char* root_override;
    const char* out;
  } cases[] = {
      {"/srv/site/App/Default.ASP", "/app/default.asp?id=3", "", "/srv/site"},
      {"/SRV/site/Page.asp", "/page.ASP", "", "/SRV/site"},
      {"/srv/site/page.asp", "/other.asp", "", ""},
      {"/page.asp", "/page.asp", "", ""},  // a page directly below "/"
      {"page.asp", "/page.asp", "", ""},   // page no longer than the URL
      {"/srv/site/x.asp", "/", "", ""},
      {"\\srv\\site\\x.asp", "\\x.asp", "", "/srv/site"},
      {"/any", "/any", "C:\\site\\", "C:/site"},
      {"/any", "/any", "/", "/"},
      {"/any", "/any", "\\", "/"},
      {"/any", "/any", "/srv/./site//", "/srv/site"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_virtual_path(c.page, c.url, c.root_override), c.out) << c.page << " " << c.url;
  // Again, backwards and each row twice in a row: a root asked for again, or
  // after another one, answers as the first time.
  for (size_t i = std::size(cases); i-- > 0;) {
    // Counting i down with i-- > 0 visits the last row first and stops after row 0, so the size_t
    // never wraps inside the body.
    const auto& c = cases[i];
    for (int again = 0; again < 2; ++again)
      EXPECT_EQ(resolve_virtual_path(c.page, c.url, c.root_override), c.out)
          << c.page << " " << c.url << " " << again;
  }
}

TEST(NormalizeDotSegments, Table) {
  // The rows give the path below the root. The root prefix must end at a segment boundary
  // ("/srv/sitex" is refused) and match case exactly. What is left has its "." segments removed
  // but keeps "..", and naming the root itself gives "/". An empty path, an empty root or the root
  // "///" yields "". Backslashes in either argument count as slashes.
  struct {
    const char* path;
    const char* root;
    const char* out;
  } cases[] = {
      {"/srv/site/app/./x.asp", "/srv/site/", "/app/x.asp"},
      {"/srv/sitex/a.asp", "/srv/site", ""},
      {"/srv/site", "/srv/site", "/"},
      {"/srv/site/", "/srv/site", "/"},
      {"/srv/site/a", "///", ""},
      {"", "/srv", ""},
      {"/srv/a", "", ""},
      {"/srv/Site/a", "/srv/site", ""},  // case matters here
      {"/srv/site/./././a/.", "/srv/site", "/a"},
      {"/srv/site/../a", "/srv/site", "/../a"},
      {"\\srv\\site\\a.asp", "\\srv\\site\\", "/a.asp"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_dot_segments(c.path, c.root), c.out) << c.path;
}

TEST(MapPath, Table) {
  // The page and its URL line up, so rooted arguments resolve against the virtual root
  // "/srv/site".
  const std::string page = "/srv/site/app/page.asp";
  const std::string url = "/app/page.asp";
  // A relative argument is joined to base: no slash is doubled after "/b/", and an empty base
  // returns the argument alone. A rooted argument has its surrounding spaces and query stripped,
  // then lands under the virtual root. ".." is refused unless parents is true, with an error
  // naming method, or just "Server" when method is empty; "...x" is not treated as "..". A
  // drive-letter path passes through unchanged, and an empty or query-only argument gives "" with
  // no error.
  struct {
    const char* arg;
    const char* base;
    const char* fallback;
    bool parents;
    const char* method;
    const char* out;
    const char* error;
  } cases[] = {
      {"x.asp", "/srv/site/app", "", false, nullptr, "/srv/site/app/x.asp", ""},
      {"  /a.asp?x=1 ", "/b", "", false, nullptr, "/srv/site/a.asp", ""},
      {"../x.asp", "/srv/site/app", "", false, "Server.Execute", "",
       "006~ASP 0175~Disallowed Path Characters~The '..' characters are not allowed in the Path parameter for the "
       "Server.Execute method."},
      {"a\\..\\x", "/b", "", false, "", "",
       "006~ASP 0175~Disallowed Path Characters~The '..' characters are not allowed in the Path parameter for the "
       "Server method."},
      {"../x.asp", "/srv/site/app", "", true, nullptr, "/srv/site/app/../x.asp", ""},
      {"C:\\x.asp", "/b", "", false, nullptr, "C:\\x.asp", ""},
      {"C:\\x.asp", "/b", "", true, nullptr, "C:\\x.asp", ""},
      {"...x", "/b", "", false, nullptr, "/b/...x", ""},
      {"", "/b", "", false, nullptr, "", ""},
      {"?only=query", "/b", "", false, nullptr, "", ""},
      {"x", "", "", false, nullptr, "x", ""},
      {"x", "/b/", "", false, nullptr, "/b/x", ""},
  };
  for (const auto& c : cases) {
    // Declared fresh for each row, so each row's expected error, usually empty, is checked on its
    // own.
    std::string error;
    EXPECT_EQ(map_path(page, c.base, url, c.arg, c.fallback, c.parents, error, c.method), c.out) << c.arg;
    EXPECT_EQ(error, c.error) << c.arg;
  }
  // A rooted argument falls back to the given root when the URL does not
  // match the page, and fails without one.
  std::string error;
  // "/elsewhere.asp" is not the tail of page, so no virtual root can be found and the rooted
  // argument uses the fallback; the fallback's trailing slash is not doubled.
  EXPECT_EQ(map_path(page, "/b", "/elsewhere.asp", "/img/a.png", "/fallback/", false, error, nullptr),
            "/fallback/img/a.png");
  EXPECT_EQ(map_path(page, "/b", "/elsewhere.asp", "/img/a.png", "", false, error, nullptr), "");
  // An unresolved root with no fallback gives an empty result, not an error text.
  EXPECT_EQ(error, "");
}

// The fixture tree: root/app/page.asp inside the root, outside.asp next to it, and root/link.asp,
// a symbolic link to outside.asp.
class PathWithinRoot : public testing::Test {
protected:
  void SetUp() override {
    root = dir.mkdir("root");
    page = dir.write("root/app/page.asp", "x");
    outside = dir.write("outside.asp", "y");
    std::filesystem::create_symlink(outside, root + "/link.asp");
  }
  // dir comes from the test support header; root, page and outside hold the names it returned.
  TempDir dir;
  std::string root, page, outside;
};

TEST_F(PathWithinRoot, AcceptsPagesInsideIncludingThroughDotDot) {
  std::string canonical;
  // canonical is an out parameter filled on success. Comparing it with page assumes that the names
  // dir returns carry no links or dot segments.
  EXPECT_TRUE(path_within_root(page, root, canonical));
  EXPECT_EQ(canonical, page);
  canonical.clear();
  // A ".." that leaves app and re-enters it is resolved against the disk and stays inside; a
  // trailing slash on the root is accepted.
  EXPECT_TRUE(path_within_root(root + "/app/../app/page.asp", root + "/", canonical));
  EXPECT_EQ(canonical, page);
}

// Turns every '/' into '\\' so that a root can be written with backslashes only.
std::string backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Every way of naming a page inside the root gives the page's canonical name:
// plain names, names with "." or empty segments, links that stay inside, and
// a root named through a link.
TEST_F(PathWithinRoot, CanonicalNameOfEveryFormOfName) {
  namespace fs = std::filesystem;
  // One link inside the root to the page and one to the app folder; both stay inside.
  fs::create_symlink(page, root + "/inner-link.asp");
  fs::create_symlink(root + "/app", root + "/app-link");
  // A link outside the root that points to the root itself; one row uses it as the root's name.
  const std::string root_link = dir.path() + "/root-link";
  fs::create_symlink(root, root_link);
  struct {
    const char* name;
    std::string page, root;
  } cases[] = {
      {"plain", page, root},
      {"root with a trailing slash", page, root + "/"},
      {"dot segment", root + "/app/./page.asp", root},
      {"empty segment", root + "/app//page.asp", root},
      {"link to a page inside", root + "/inner-link.asp", root},
      {"link to a folder inside", root + "/app-link/page.asp", root},
      {"root through a link", root_link + "/app/page.asp", root_link},
      {"backslashes in the page's name", root + "\\app\\page.asp", root},
      {"backslashes in the root's name", page, backslashed(root) + "\\"},
  };
  for (const auto& c : cases) {
    std::string canonical;
    // Every row must give the same canonical name, the one page was created with.
    EXPECT_TRUE(path_within_root(c.page, c.root, canonical)) << c.name;
    EXPECT_EQ(canonical, page) << c.name;
  }
}

// A name checked once and then changed on disk is answered for what it
// reaches now: a page that became a link leaving the root, a folder that
// became one, and a page that went away.
TEST_F(PathWithinRoot, NameThatChangedSinceTheLastCheck) {
  namespace fs = std::filesystem;
  const std::string swapped = dir.write("root/app/swapped.asp", "s");
  const std::string gone = dir.write("root/app/gone.asp", "g");
  // A file with the same relative name under elsewhere. Once root/sub becomes a link to
  // elsewhere/app, root/sub/swapped.asp still exists, so it is refused for leaving the root rather
  // than for being missing.
  dir.write("elsewhere/app/swapped.asp", "e");
  const std::string sub = dir.write("root/sub/page.asp", "p");
  std::string canonical;
  // All three names pass first, so each later refusal follows a name that was already accepted
  // once.
  ASSERT_TRUE(path_within_root(swapped, root, canonical));
  ASSERT_TRUE(path_within_root(gone, root, canonical));
  ASSERT_TRUE(path_within_root(sub, root, canonical));
  fs::remove(swapped);
  fs::create_symlink(outside, swapped);
  fs::remove(gone);
  fs::remove_all(root + "/sub");
  fs::create_symlink(dir.path() + "/elsewhere/app", root + "/sub");
  // A sentinel: refusals must leave the out parameter as it was.
  canonical = "untouched";
  EXPECT_FALSE(path_within_root(swapped, root, canonical)) << "page now a link leaving the root";
  EXPECT_FALSE(path_within_root(gone, root, canonical)) << "page removed";
  EXPECT_FALSE(path_within_root(root + "/sub/swapped.asp", root, canonical)) << "folder now a link leaving the root";
  EXPECT_EQ(canonical, "untouched");
}

TEST_F(PathWithinRoot, Refusals) {
  // Every refusal below must leave out unchanged.
  const std::string not_out = "untouched";
  struct {
    std::string page, root;
  } cases[] = {
      {root + "/app", root},              // page is a folder
      {page, page},                       // root is a file
      {root + "/link.asp", root},         // symbolic link leaves the root
      {root + "/../outside.asp", root},   // ".." that leaves the root
      {root + "/app/missing.asp", root},  // missing page
      {page, dir.path() + "/nope"},       // missing root
      {"", root},
      {page, ""},
      {dir.path() + "/root2/a.asp", root},  // name that only starts like the root
  };
  // Created so that the last row's page exists; it is refused only because "root2" merely begins
  // with the root's name.
  dir.write("root2/a.asp", "z");
  for (const auto& c : cases) {
    std::string out = not_out;
    EXPECT_FALSE(path_within_root(c.page, c.root, out)) << c.page << " in " << c.root;
    EXPECT_EQ(out, not_out);
  }
}

// A caller that has just seen a page's entries below a folder spares those
// looks; entries it did not see (above that folder, or under a name that
// only starts like it) are still looked at, so links there are still caught.
TEST_F(PathWithinRoot, EntriesTheCallerSawPlainAreNotLookedAtAgain) {
  namespace fs = std::filesystem;
  // root/apx links to elsewhere, so root/apx/sub/page.asp is a real file that lies outside the
  // root.
  dir.write("elsewhere/sub/page.asp", "e");
  fs::create_symlink(dir.path() + "/elsewhere", root + "/apx");
  // The fourth argument names a folder whose entries the caller has already seen to be plain. In
  // the false rows, naming such a folder does not rescue the page reached through the link.
  struct {
    const char* name;
    std::string page, seen_plain;
    bool inside;
  } cases[] = {
      {"seen below the root", page, root, true},
      {"seen below the root, with a trailing slash", page, root + "/", true},
      {"seen below the page's folder", page, root + "/app", true},
      {"link above the folder seen", root + "/apx/sub/page.asp", root + "/apx/sub", false},
      {"link under a name that only starts like the folder seen", root + "/apx/sub/page.asp", root + "/ap", false},
      {"link, nothing seen", root + "/apx/sub/page.asp", "", false},
  };
  for (const auto& c : cases) {
    std::string canonical = "untouched";
    EXPECT_EQ(path_within_root(c.page, root, canonical, c.seen_plain), c.inside) << c.name;
    // canonical is written only when the page is inside, so the refused rows still read
    // "untouched".
    EXPECT_EQ(canonical, c.inside ? page : "untouched") << c.name;
  }
}

// The same root name checked again after it came to name another folder: a
// link moved to a new target, or the folder renamed and a new one made in its
// place. Each check answers for the folder the name reaches now.
TEST_F(PathWithinRoot, RootThatNowNamesAnotherFolder) {
  namespace fs = std::filesystem;
  const std::string first = dir.write("a/page.asp", "1");
  const std::string second = dir.write("b/page.asp", "2");
  const std::string link = dir.path() + "/site";
  fs::create_symlink(dir.path() + "/a", link);
  std::string canonical;
  // First case: a link used as the root. The canonical name is that of a page in the target folder
  // a.
  ASSERT_TRUE(path_within_root(link + "/page.asp", link, canonical));
  EXPECT_EQ(canonical, first);
  fs::remove(link);
  fs::create_symlink(dir.path() + "/b", link);
  // After the link is moved to b, a page in a is outside, even though it passed before under the
  // same root name.
  EXPECT_FALSE(path_within_root(first, link, canonical)) << "page of the old target";
  ASSERT_TRUE(path_within_root(link + "/page.asp", link, canonical));
  EXPECT_EQ(canonical, second);

  const std::string moved_page = dir.write("c/page.asp", "3");
  const std::string folder = dir.path() + "/c";
  // Second case: a real folder is renamed away and a new folder is made under its old name.
  ASSERT_TRUE(path_within_root(moved_page, folder, canonical));
  fs::rename(folder, dir.path() + "/c-old");
  dir.write("c/other.asp", "4");
  // The page in the renamed folder is refused, while a page in the new folder is accepted under
  // the unchanged root name.
  EXPECT_FALSE(path_within_root(dir.path() + "/c-old/page.asp", folder, canonical)) << "page of the renamed folder";
  EXPECT_TRUE(path_within_root(folder + "/other.asp", folder, canonical));
  EXPECT_EQ(canonical, folder + "/other.asp");

  // The link follows its folder to a new name and a new folder takes the old
  // one: pages there are outside the root.
  const std::string app = dir.path() + "/app";
  const std::string app_link = dir.path() + "/app-link";
  dir.write("app/page.asp", "5");
  fs::create_symlink(app, app_link);
  // Third case: app is reached through app_link. Then app is renamed, the link is pointed at the
  // renamed folder, and a new app folder is made.
  ASSERT_TRUE(path_within_root(app + "/page.asp", app_link, canonical));
  fs::rename(app, dir.path() + "/app-old");
  fs::remove(app_link);
  fs::create_symlink(dir.path() + "/app-old", app_link);
  const std::string stranger = dir.write("app/stranger.asp", "6");
  EXPECT_FALSE(path_within_root(stranger, app_link, canonical)) << "page of the folder now at the old name";
  EXPECT_TRUE(path_within_root(app_link + "/page.asp", app_link, canonical));
  // The canonical name follows the link to the renamed folder.
  EXPECT_EQ(canonical, dir.path() + "/app-old/page.asp");
}

TEST(LexicallyNormalPath, Table) {
  // Pure text: ".." drops the segment before it but never climbs above "/". A relative path keeps
  // any leading ".." it cannot cancel, and "a/.." becomes ".". Backslashes become slashes and a
  // trailing slash goes.
  const TextCase cases[] = {
      {"/srv/site/a/../b", "/srv/site/b"},
      {"/srv/site/./a//b/.", "/srv/site/a/b"},
      {"\\srv\\site\\..\\x", "/srv/x"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"a/../../b", "../b"},
      {"a/..", "."},
      {"/", "/"},
      {"/srv/site/", "/srv/site"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexically_normal_path(c.in), c.out) << c.in;
}

// A root given through a link counts both as written and as its real path;
// links below the root are never followed.
TEST_F(PathWithinRoot, StaysBelowRootAsText) {
  // alias is a directory link to root, so the linked-root rows can name the root either way.
  std::filesystem::create_directory_symlink(root, dir.path() + "/alias");
  const std::string alias = dir.path() + "/alias";
  // Links are not followed here: a link below the root counts as inside, even in "link.asp/../x".
  // A name that only shares the root's prefix is outside. Relative paths work against a relative
  // root, and an empty root gives false.
  struct {
    const char* name;
    std::string path, root;
    bool inside;
  } cases[] = {
      {"the root itself", root + "/app/..", root, true},
      {"a file not yet made", root + "/new/../later.txt", root, true},
      {"a link below the root", root + "/link.asp", root, true},
      {"through the link's target name", root + "/link.asp/../x", root, true},
      {"climbing out", root + "/app/../../outside.asp", root, false},
      {"a sibling that starts like the root", root + "2/a.asp", root, false},
      {"far out", root + "/../../../../../etc/passwd", root, false},
      {"root with a trailing slash", root + "/app/page.asp", root + "/", true},
      {"root written through a link", alias + "/app/../page.asp", alias, true},
      {"real path under a linked root", root + "/app/page.asp", alias, true},
      {"out of a linked root", alias + "/../outside.asp", alias, false},
      {"the file system root", "/etc/../var", "/", true},
      {"relative inside", "site/a/../b", "site", true},
      {"relative out", "site/../b", "site", false},
      {"no root", root, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_stays_below_root(c.path, c.root), c.inside) << c.name << ": " << c.path << " in " << c.root;
}

TEST(Probes, CopyWholeResultsOrNothing) {
  char buf[64];
  // len starts at 99 so the check can see it overwritten with the length: 8 for "/a/b.asp", not
  // counting the NUL.
  uint32_t len = 99;
  ASSERT_EQ(Ombrisa_ProbeScriptPathOfUrl("/a/b.asp/c", buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "/a/b.asp");
  EXPECT_EQ(len, 8u);

  // Filled with 'Q' so a failed call can be seen to leave the buffer untouched.
  std::memset(buf, 'Q', sizeof buf);
  // The buffer must hold the result plus its NUL: 8 bytes fail for the 8-character result and 9
  // succeed. The length pointer may be null.
  EXPECT_EQ(Ombrisa_ProbeScriptPathOfUrl("/a/b.asp/c", buf, 8, &len), -1);  // no room for the NUL
  EXPECT_EQ(buf[0], 'Q');
  EXPECT_EQ(Ombrisa_ProbeScriptPathOfUrl("/a/b.asp/c", buf, 9, nullptr), 0);
  EXPECT_STREQ(buf, "/a/b.asp");
  // A null input, a null buffer and a zero size each return -1.
  EXPECT_EQ(Ombrisa_ProbeScriptPathOfUrl(nullptr, buf, 9, nullptr), -1);
  EXPECT_EQ(Ombrisa_ProbeScriptPathOfUrl("/", nullptr, 9, nullptr), -1);
  EXPECT_EQ(Ombrisa_ProbeScriptPathOfUrl("/", buf, 0, nullptr), -1);

  // The other probes follow the same convention: they return 0 on success and put a NUL-terminated
  // copy in buf.
  ASSERT_EQ(Ombrisa_ProbeNormalizeSlashes("\\a\\.\\b", buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "/a/b");
  ASSERT_EQ(Ombrisa_ProbeResolveVirtualPath("/srv/s/p.asp", "/p.asp", buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "/srv/s");
  ASSERT_EQ(Ombrisa_ProbeResolveVirtualPathWithRoot("/x", "/x", "C:\\r\\", buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "C:/r");
  ASSERT_EQ(Ombrisa_ProbeNormalizeDotSegments("/r/./a", "/r", buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "/a");
}

TEST(Probes, MapPathReportsResolutionAndRefusal) {
  char buf[256];
  // This probe packs both outcomes into one string, "resolved=1|value=<path>" or
  // "resolved=0|value=<error text>". Before the buffer come page, base, URL, argument, fallback,
  // parents flag and method.
  ASSERT_EQ(Ombrisa_ProbeMapPath("/srv/s/p.asp", "/srv/s", "/p.asp", "/i.png", nullptr, 0, nullptr, buf, sizeof buf,
                                 nullptr),
            0);
  EXPECT_STREQ(buf, "resolved=1|value=/srv/s/i.png");
  ASSERT_EQ(Ombrisa_ProbeMapPath("/srv/s/p.asp", "/srv/s", "/p.asp", "../i.png", nullptr, 0, "Server.MapPath", buf,
                                 sizeof buf, nullptr),
            0);
  EXPECT_STREQ(buf,
               "resolved=0|value=006~ASP 0175~Disallowed Path Characters~The '..' characters are not allowed in "
               "the Path parameter for the Server.MapPath method.");
  // An empty argument is unresolved with an empty value, yet the call itself returns 0.
  ASSERT_EQ(Ombrisa_ProbeMapPath("/p", "/b", "/u", "", nullptr, 1, nullptr, buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "resolved=0|value=");
  // A null base makes the call itself fail with -1.
  EXPECT_EQ(Ombrisa_ProbeMapPath("/p", nullptr, "/u", "x", nullptr, 1, nullptr, buf, sizeof buf, nullptr), -1);
}

}  // namespace
}  // namespace ombrisa
