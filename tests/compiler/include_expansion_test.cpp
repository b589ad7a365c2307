/*
 * Runs expand_includes_recursive on pages written into a TempTree and checks four things: the
 * expanded text, the origin map, the dependency list of files read with their stamps, and the
 * error text. The origin map holds one (file, line) pair per output line. The fixture's expand
 * helper starts each call at depth 0 with an empty include stack. It presets the output text to
 * "untouched", so a failed expansion can be seen to leave the output alone. The tests cover
 * nesting, resolving names against the root or the including folder, case-blind lookup, directive
 * grammar, pass-through, the depth bound, FIFOs and script tag attributes.
 */
#include "compiler/include_expansion.h"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "page_test_support.h"

namespace ombrisa {
namespace {

using test_support::TempTree;

// Replaces each "{root}" (6 characters) with the given root, so expected messages need not know
// the temporary folder's name.
std::string replace_root(std::string text, const std::string& root) {
  for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

class IncludeExpansion : public ::testing::Test {
protected:
  struct Result {
    int rc;
    std::string text;
    OriginMap map;
    FileDeps deps;
    std::string error;
  };

  Result expand(const std::string& page, const std::string& root, bool parent_paths = false) {
    Result r;
    std::vector<std::string> stack;
    r.text = "untouched";
    r.rc = expand_includes_recursive(page, root, parent_paths, 0, stack, r.deps, r.text, r.map, r.error);
    // The stack must be empty again after every call, failures included, so each push is paired
    // with a pop.
    EXPECT_TRUE(stack.empty());
    return r;
  }

  TempTree tree;
};

TEST_F(IncludeExpansion, NestedIncludesKeepOriginsAndDependencies) {
  // Covers an upper-case directive with blanks around "=", and a directive inside a <% %> block or
  // a server script, where it stays as written. It also covers one inside a client script, which
  // is expanded; a.inc adds a tab after "include".
  const std::string page = tree.write("p.asp",
                                      "line1\n"
                                      "<!-- #INCLUDE FILE = \"inc/a.inc\" -->tail\n"
                                      "<% ' <!--#include file=\"no.inc\"--> %>\n"
                                      "<script runat=\"server\"><!--#include file=\"no.inc\"--></script>\n"
                                      "<script><!--#include file=\"inc/b.inc\"--></script>\n"
                                      "<!--plain-->\n");
  const std::string a = tree.write("inc/a.inc", "A1\n<!--#include\tfile=\"b.inc\"-->\nA3\n");
  const std::string b = tree.write("inc/b.inc", "B1\nB2");
  TempTree::set_mtime(page, 1000);
  TempTree::set_mtime(a, 2000);
  // A time before 1970: -3 seconds is read back below as -3000000000 ns.
  TempTree::set_mtime(b, -3);

  Result r = expand(page, tree.root());
  ASSERT_EQ(r.rc, 0) << r.error;
  EXPECT_EQ(r.text,
            "line1\nA1\nB1\nB2\nA3\ntail\n"
            "<% ' <!--#include file=\"no.inc\"--> %>\n"
            "<script runat=\"server\"><!--#include file=\"no.inc\"--></script>\n"
            "<script>B1\nB2</script>\n"
            "<!--plain-->\n");
  EXPECT_EQ(r.map, (OriginMap{{page, 1},
                              {a, 1},
                              {b, 1},
                              {b, 2},
                              {a, 3},
                              {page, 2},
                              {page, 3},
                              {page, 4},
                              {page, 5},
                              {b, 2},
                              {page, 6}}));
  const FileStamp b_stamp = TempTree::stamp(b);
  EXPECT_EQ(b_stamp.mtime_ns, -3000000000);
  EXPECT_EQ(b_stamp.size, 5);
  // Every read is listed in reading order, so b.inc appears twice for its two inclusions.
  EXPECT_EQ(r.deps, (FileDeps{{page, TempTree::stamp(page)}, {a, TempTree::stamp(a)}, {b, b_stamp}, {b, b_stamp}}));
}

TEST_F(IncludeExpansion, NamesResolveAgainstRootOrFolder) {
  tree.write("inc/a.inc", "A");
  tree.write("sub/x.inc", "X");
  struct Case {
    const char* name;
    std::string directive_target;
    std::string root;
    bool parent_paths;
    int rc;
    std::string text_or_error;
  };
  const std::string root = tree.root();
  // Each case rewrites sub/p.asp, and replace_root fills {root} from the tree rather than from the
  // case's root. "//" names the root itself, and an empty name names the including folder; both
  // are folders and fail to read. A parent-path refusal names the including file and line, while a
  // read failure does not.
  const Case cases[] = {
      {"rooted name under the include root", "/inc/a.inc", root, false, 0, "A"},
      {"backslash-rooted name", "\\\\inc/a.inc", root, false, 0, "A"},
      {"rooted name with no root is opened as written", "/inc/a.inc", "", false, -1,
       "include file not found: /inc/a.inc"},
      {"only separators name the root itself", "//", root, false, -1, "failed to read file: {root}"},
      {"empty name is the including folder", "", root, false, -1, "failed to read file: {root}/sub"},
      {"folder as target", "../inc", root, true, -1, "failed to read file: {root}/inc"},
      {"parent path allowed", "../inc/a.inc", root, true, 0, "A"},
      {"parent path refused", "../inc/a.inc", root, false, -1,
       "{root}/sub/p.asp:1: Ombrisa 0131 Disallowed Parent Path The Include file '../inc/a.inc' cannot "
       "contain '..' to indicate the parent directory."},
      {"relative to the including file", "x.inc", root, false, 0, "X"},
      {"parent path that leaves the root", "../inc/a.inc", root + "/sub", true, -1,
       "{root}/sub/p.asp:1: Ombrisa 0131 Disallowed Parent Path The Include file '../inc/a.inc' cannot "
       "contain '..' to indicate the parent directory."},
      {"parent path far out of the root", "../../../../../../../etc/hostname", root, true, -1,
       "{root}/sub/p.asp:1: Ombrisa 0131 Disallowed Parent Path The Include file "
       "'../../../../../../../etc/hostname' cannot contain '..' to indicate the parent directory."},
      {"parent path that climbs and comes back", "../sub/../inc/a.inc", root, true, 0, "A"},
      {"rooted parent path that leaves the root", "/../inc/a.inc", root + "/sub", true, -1,
       "{root}/sub/p.asp:1: Ombrisa 0131 Disallowed Parent Path The Include file '/../inc/a.inc' cannot "
       "contain '..' to indicate the parent directory."},
  };
  // A virtual path is read as a file name is: from the root with a leading
  // separator, else from the including file's folder, under the same checks.
  for (const char* keyword : {"file", "virtual"}) {
    for (const Case& c : cases) {
      const std::string page = tree.write(
          "sub/p.asp", std::string("<!--#include ") + keyword + "=\"" + c.directive_target + "\"-->");
      Result r = expand(page, c.root, c.parent_paths);
      EXPECT_EQ(r.rc, c.rc) << keyword << ": " << c.name;
      if (c.rc == 0)
        EXPECT_EQ(r.text, c.text_or_error) << keyword << ": " << c.name;
      else
        EXPECT_EQ(r.error, replace_root(c.text_or_error, root)) << keyword << ": " << c.name;
    }
  }
}

// As on classic's disks: a name spelled in another case than its file is
// that file, when its folder holds one such name only.
TEST_F(IncludeExpansion, NamesFoundWithoutRegardToCase) {
  // header.inc asks for FOOTER.INC, which exists only as Footer.inc, so the nested lookup is
  // case-blind too.
  const std::string header = tree.write("Inc/header.inc", "H<!--#include file=\"FOOTER.INC\"-->");
  const std::string footer = tree.write("Inc/Footer.inc", "F");
  // x.inc and X.inc differ only in case, so X.INC matches neither, while the exact spelling X.inc
  // is read.
  tree.write("two/x.inc", "1");
  tree.write("two/X.inc", "2");
  struct Case {
    const char* name;
    std::string directive;
    std::string text_or_error;
  } cases[] = {
      {"file name in another case", "<!--#include file=\"inc/Header.inc\"-->", "HF"},
      {"virtual path from the root", "<!--#include virtual=\"/INC/HEADER.INC\"-->", "HF"},
      {"two spellings on disk", "<!--#include file=\"two/X.INC\"-->", "include file not found: {root}/two/X.INC"},
      {"the exact spelling among two", "<!--#include file=\"two/X.inc\"-->", "2"},
      {"no such name", "<!--#include file=\"inc/nope.inc\"-->", "include file not found: {root}/inc/nope.inc"},
  };
  for (const Case& c : cases) {
    const std::string page = tree.write("p.asp", c.directive);
    Result r = expand(page, tree.root());
    if (r.rc == 0) {
      EXPECT_EQ(r.text, c.text_or_error) << c.name;
    } else {
      EXPECT_EQ(r.error, replace_root(c.text_or_error, tree.root())) << c.name;
    }
  }
  // What was read is named as the disk spells it, so that a change to it is seen.
  const std::string page = tree.write("p.asp", "<!--#include file=\"INC/HEADER.INC\"-->");
  Result r = expand(page, tree.root());
  ASSERT_EQ(r.rc, 0) << r.error;
  // Dependencies and the map use the disk's spelling. The map has one entry because the whole
  // output "HF" is one line beginning in header.inc.
  EXPECT_EQ(r.deps, (FileDeps{{page, TempTree::stamp(page)},
                              {header, TempTree::stamp(header)},
                              {footer, TempTree::stamp(footer)}}));
  EXPECT_EQ(r.map, (OriginMap{{header, 1}}));
}

TEST_F(IncludeExpansion, DirectiveGrammarErrors) {
  struct Case {
    const char* name;
    std::string page_text;
    std::string error;
  };
  // Every case must fail with rc -1 and leave the text "untouched". Grammar errors carry the path
  // and line of the file holding the directive, while a missing target or a cycle names only the
  // file. "<!--->" is unterminated because its "-->" would overlap the opening "<!--".
  const Case cases[] = {
      {"another keyword", "x\n<!--#include url=\"a.inc\"-->",
       "{root}/p.asp:2: include must use file=\"...\" or virtual=\"...\""},
      {"no file keyword", "<!--#include = \"a.inc\"-->",
       "{root}/p.asp:1: include must use file=\"...\" or virtual=\"...\""},
      {"no equals sign", "<!--#include file \"a.inc\"-->",
       "{root}/p.asp:1: include must use file=\"...\" or virtual=\"...\""},
      {"virtual without equals sign", "<!--#include virtual \"a.inc\"-->",
       "{root}/p.asp:1: include must use file=\"...\" or virtual=\"...\""},
      {"single quotes", "<!--#include file='a.inc'-->", "{root}/p.asp:1: include missing opening quote"},
      {"nothing after equals", "<!--#include file=   -->", "{root}/p.asp:1: include missing opening quote"},
      {"closing quote missing", "<!--#include file=\"a.inc -->", "{root}/p.asp:1: include missing closing quote"},
      {"closing quote after the comment", "<!--#include file=\"a.inc -->\"",
       "{root}/p.asp:1: include missing closing quote"},
      {"word after the name", "<!--#include file=\"a.inc\" x -->",
       "{root}/p.asp:1: unexpected tokens after include directive"},
      {"ordinary comment never closed", "a\n\n<!-- note", "{root}/p.asp:3: unterminated include directive"},
      {"comment too short to close", "<!--->", "{root}/p.asp:1: unterminated include directive"},
      {"missing target", "<!--#include file=\"nope.inc\"-->", "include file not found: {root}/nope.inc"},
      {"cycle through itself", "<!--#include file=\"p.asp\"-->", "include cycle detected: {root}/p.asp"},
      {"error inside an include names that file", "<!--#include file=\"bad.inc\"-->",
       "{root}/bad.inc:2: include missing opening quote"},
  };
  // The second line of bad.inc has an unquoted name, so the error comes from inside the include.
  tree.write("bad.inc", "ok\n<!--#include file=x-->");
  for (const Case& c : cases) {
    const std::string page = tree.write("p.asp", c.page_text);
    Result r = expand(page, tree.root());
    EXPECT_EQ(r.rc, -1) << c.name;
    EXPECT_EQ(r.error, replace_root(c.error, tree.root())) << c.name;
    EXPECT_EQ(r.text, "untouched") << c.name;
  }
}

TEST_F(IncludeExpansion, OrdinaryCommentsAndUnclosedElementsPassThrough) {
  // Each input must expand with rc 0 and come back unchanged, including an unclosed <% block, an
  // unclosed server script and an unclosed tag.
  const std::pair<std::string, std::string> cases[] = {
      {"a<!---->b", "a<!---->b"},
      {"<!-- # include file=\"x\" -->", "<!-- # include file=\"x\" -->"},  // "#" must touch "include"
      {"<!--#includefile=\"x\"-->", "<!--#includefile=\"x\"-->"},          // and a blank must follow it
      {"<!--#include-->", "<!--#include-->"},
      {"<% no end", "<% no end"},
      {"<script runat=server> <!--#include file=\"x\"-->", "<script runat=server> <!--#include file=\"x\"-->"},
      {"<script", "<script"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string page = tree.write("p.asp", text);
    Result r = expand(page, tree.root());
    EXPECT_EQ(r.rc, 0) << text << ": " << r.error;
    EXPECT_EQ(r.text, expected);
  }
}

TEST_F(IncludeExpansion, SelfInclusionUnderAnotherSpellingStopsAtTheDepthBound) {
  // "./a.inc" names a.inc under a path one "/." longer at each level, so the path-based cycle
  // check never matches and only kMaxIncludeDepth stops it.
  tree.write("a.inc", "<!--#include file=\"./a.inc\"-->");
  const std::string page = tree.write("p.asp", "<!--#include file=\"./a.inc\"-->");
  Result r = expand(page, tree.root());
  std::string deepest = tree.root();
  for (size_t i = 0; i < kMaxIncludeDepth; ++i) deepest += "/.";
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.error, "include nesting too deep: " + deepest + "/a.inc");
  EXPECT_EQ(r.deps.size(), kMaxIncludeDepth);
}

TEST_F(IncludeExpansion, FifoTargetFailsWithoutBlocking) {
  // The FIFO has no writer, so waiting on it would hang the test; expansion must report a read
  // failure instead.
  ASSERT_EQ(::mkfifo(tree.path("pipe.inc").c_str(), 0600), 0);
  const std::string page = tree.write("p.asp", "<!--#include file=\"pipe.inc\"-->");
  Result r = expand(page, tree.root());
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.error, "failed to read file: " + tree.path("pipe.inc"));
}

TEST(TagAttributes, FindAndServerTest) {
  struct Case {
    const char* tag;
    const char* name;
    const char* value;
  };
  // Names match without regard to case. Values may be quoted with single, double or no quotes,
  // with blanks around "=". An unquoted value ends at "/", ">" or a blank, and blanks inside
  // quotes are trimmed. An unclosed quote runs to the end of the text. Valueless words and a bare
  // "=x" are skipped, and an absent name gives "".
  const Case cases[] = {
      {"<script runat=\"server\" language=\"JScript\">", "language", "JScript"},
      {"<script LANGUAGE = 'VBScript' >", "language", "VBScript"},
      {"<script language=VB/>", "language", "VB"},
      {"<script defer language=x>", "language", "x"},
      {"<script language=\"  padded  \">", "language", "padded"},
      {"<script language=\"open>", "language", "open>"},
      {"<script src=a.js>", "language", ""},
      {"<script =x language=y>", "language", "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_tag_attribute(c.tag, c.name), c.value) << c.tag;

  // The value is compared without regard to case, quoted or not, with blanks allowed around "=".
  const std::pair<const char*, bool> server_cases[] = {
      {"<script runat=server>", true},       {"<SCRIPT RUNAT=\"Server\">", true},
      {"<script runat = \"Server\">", true}, {"<script runat='server'>", true},
      {"<script runat=client>", false},      {"<script>", false},
      {"<script data-runat=server>", true},  // the plain text test counts it, as the server test does
  };
  for (const auto& [tag, expected] : server_cases) EXPECT_EQ(script_tag_runs_at_server(tag), expected) << tag;
}

}  // namespace
}  // namespace ombrisa
