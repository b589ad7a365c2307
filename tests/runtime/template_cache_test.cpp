/*
 * Tests the template cache. The first tests cover the cache key text and the table's capacity.
 * Later ones cover compiling an ASP page and its includes into chunks and script sections,
 * converting the page's code page to UTF-8, and when a cached page is reused or rebuilt under a
 * check interval and file stamps. The rest cover capacity limits, shared pages outliving eviction,
 * error messages, concurrent loads, and the bounded stat memo. The TemplateCache fixture owns a
 * temporary tree, the mutex handed to TemplateCacheState, and the settings; its helpers call
 * load_compiled_page or load_compiled_page_shared with the tree root as the application root and
 * parent paths off.
 */
#include "runtime/template_cache.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "compiler/page_test_support.h"

namespace ombrisa {
namespace {

using test_support::TempTree;

TEST(TemplateCacheKey, TextAndCapacity) {
  // The key joins, with newlines, the page path, the lower-cased default language, the code page,
  // the application root and the parent-paths flag as 1 or 0.
  EXPECT_EQ(build_template_cache_key("/s/p.asp", "VBScript", 65001, "/s", true),
            "/s/p.asp\n@defaultLanguage=vbscript\n@defaultCodePage=65001\n@appRoot=/s\n@enableParentPaths=1");
  EXPECT_EQ(build_template_cache_key("p", "", 0, "", false),
            "p\n@defaultLanguage=\n@defaultCodePage=0\n@appRoot=\n@enableParentPaths=0");
  // Only the code page differs here, yet the keys differ.
  EXPECT_NE(build_template_cache_key("p", "", 0, "", false), build_template_cache_key("p", "", 65001, "", false));

  // The cases give capacity as the smaller of the two limits, or the nonzero one when the other is
  // 0. For example, 3000 and 2000 give 2000, 0 and 2000 give 2000, and 0 and 0 give 0.
  const struct {
    uint32_t size, files, capacity;
  } cases[] = {{500, 2000, 500}, {0, 2000, 2000}, {700, 0, 700}, {3000, 2000, 2000}, {0, 0, 0}};
  for (const auto& c : cases) {
    TemplateCacheSettings s;
    s.template_cache_size = c.size;
    s.disk_template_cache_max_files = c.files;
    EXPECT_EQ(template_memory_capacity(s), c.capacity) << c.size << "/" << c.files;
  }
}

class TemplateCache : public ::testing::Test {
protected:
  // Wraps load_compiled_page with parent paths off; interval, default language and default code
  // page can be set per call.
  bool load(const std::string& page_path, CompiledPage& page, std::string& error, uint32_t interval = 0,
            const std::string& language = "VBScript", uint32_t code_page = 0) {
    return load_compiled_page(state, page_path, tree.root(), language, code_page, interval, false, settings, page,
                              error);
  }
  CompiledPage load_ok(const std::string& page_path, uint32_t interval = 0, const std::string& language = "VBScript",
                       uint32_t code_page = 0) {
    CompiledPage page;
    std::string error;
    EXPECT_TRUE(load(page_path, page, error, interval, language, code_page)) << error;
    return page;
  }
  // Returns an empty page instead of null on failure, so callers can dereference the result after
  // a failed EXPECT.
  std::shared_ptr<const CompiledPage> load_shared(const std::string& page_path, uint32_t interval) {
    std::shared_ptr<const CompiledPage> page;
    std::string error;
    EXPECT_TRUE(load_compiled_page_shared(state, page_path, tree.root(), "VBScript", 0, interval, false, settings,
                                          page, error))
        << error;
    return page ? page : std::make_shared<const CompiledPage>();
  }
  static std::string first_text(const CompiledPage& page) {
    return page.chunks.empty() ? std::string() : page.chunks.front().text;
  }

  TempTree tree;
  std::mutex runtime_mutex;
  TemplateCacheState state{runtime_mutex};
  TemplateCacheSettings settings;
};

// The fields of one chunk that the sample-tree test compares.
struct ChunkView {
  ChunkKind kind;
  std::string text;
  std::string file;
  uint32_t line;
};

TEST_F(TemplateCache, SampleTreeCompilesIntoItsChunks) {
  const std::string index = tree.write("index.asp",
                                       "<%@ language=VBScript lcid=1033 %>\n"
                                       "<!--#include file=\"inc/head.inc\"-->\n"
                                       "<h1><%= title %></h1>\n"
                                       "<script runat=\"server\">\n"
                                       "Sub Helper()\n"
                                       "End Sub\n"
                                       "</script>\n"
                                       "<% Response.Write 1 %>\n");
  const std::string head = tree.write("inc/head.inc", "<% title = \"T\" %>\n<!--#include file=\"meta.inc\"-->");
  const std::string meta = tree.write("inc/meta.inc", "<meta>\n");
  TempTree::set_mtime(index, 100);
  TempTree::set_mtime(head, 200);
  TempTree::set_mtime(meta, 300);

  CompiledPage page = load_ok(index);
  const ChunkView expected[] = {
      {ChunkKind::Literal, "\n", index, 1},
      {ChunkKind::Code, " title = \"T\" ", head, 1},
      {ChunkKind::Literal, "\n<meta>\n\n<h1>", head, 1},
      {ChunkKind::Expression, " title ", index, 3},
      {ChunkKind::Literal, "</h1>\n\n", index, 3},
      {ChunkKind::Code, " Response.Write 1 ", index, 8},
      {ChunkKind::Literal, "\n", index, 8},
  };
  ASSERT_EQ(page.chunks.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(page.chunks[i].kind, expected[i].kind) << i;
    EXPECT_EQ(page.chunks[i].text, expected[i].text) << i;
    EXPECT_EQ(page.chunks[i].file, expected[i].file) << i;
    EXPECT_EQ(page.chunks[i].line, expected[i].line) << i;
  }
  // A literal built from several files records each source line in its origins.
  EXPECT_EQ(page.chunks[2].origins, (OriginMap{{head, 1}, {meta, 1}, {index, 2}, {index, 3}}));
  EXPECT_EQ(page.chunks[4].origins, (OriginMap{{index, 3}, {index, 7}}));
  ASSERT_EQ(page.script_sections.size(), 1u);
  EXPECT_EQ(page.script_sections[0].code, "Sub Helper()\nEnd Sub");
  EXPECT_EQ(page.script_sections[0].origins, (OriginMap{{index, 5}, {index, 6}}));
  EXPECT_EQ(page.script_sections[0].language, "VBScript");
  EXPECT_EQ(page.language, "VBScript");
  EXPECT_EQ(page.lcid, 1033u);
  // With no directive and a default of 0 the page ends up at 65001, and code_page_from_directive
  // stays false.
  EXPECT_EQ(page.code_page, 65001u);
  EXPECT_FALSE(page.code_page_from_directive);
  EXPECT_EQ(page.named_item_mask, kNamedItemResponse | kNamedItemScriptingNamespace);
  // The page comes first, then includes in the order they are reached.
  const FileDeps deps = {
      {index, TempTree::stamp(index)}, {head, TempTree::stamp(head)}, {meta, TempTree::stamp(meta)}};
  // set_mtime takes seconds, so 200 becomes 200000000000 ns.
  EXPECT_EQ(deps[1].stamp.mtime_ns, 200000000000);
  EXPECT_EQ(page.dependencies, deps);
  // The content hash is computed from the cache key and the dependency stamps.
  EXPECT_EQ(page.content_hash,
            compute_content_hash(build_template_cache_key(index, "VBScript", 0, tree.root(), false), deps));
}

TEST_F(TemplateCache, CodePagesOfPages) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t default_code_page;
    std::string first_chunk;
    uint32_t code_page;
    bool from_directive;
  };
  // Each case gives the raw bytes and the default code page, then the expected first chunk in
  // UTF-8. A BOM is stripped and means 65001, and an explicit codepage directive wins over the
  // default.
  const Case cases[] = {
      {"Latin-1 page", "<%@ codepage=28591 %>caf\xE9<% s = \"\xE9\" %>", 0, "caf\xC3\xA9", 28591, true},
      {"BOM page", "\xEF\xBB\xBF<%= 1 %>", 0, " 1 ", 65001, false},
      {"directive equal to the default", "<%@ codepage=1252 %>\x80", 1252, "\xE2\x82\xAC", 1252, true},
      {"default code page without directive", "\x80", 1252, "\xE2\x82\xAC", 1252, false},
      {"UTF-8 directive over a Latin-1 default", "<%@ codepage=65001 %>\xC3\xA9", 28591, "\xC3\xA9", 65001, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own file, named by its index in the array.
    const std::string path = tree.write(std::string("cp_") + std::to_string(&c - cases) + ".asp", c.bytes);
    CompiledPage page = load_ok(path, 0, "VBScript", c.default_code_page);
    EXPECT_EQ(first_text(page), c.first_chunk) << c.name;
    EXPECT_EQ(page.code_page, c.code_page) << c.name;
    EXPECT_EQ(page.code_page_from_directive, c.from_directive) << c.name;
  }
  // Same path with default code page 0 as case 0, so this is that case's key; its code chunk was
  // converted to UTF-8 too.
  CompiledPage latin = load_ok(tree.path("cp_0.asp"));
  ASSERT_EQ(latin.chunks.size(), 2u);
  EXPECT_EQ(latin.chunks[1].text, " s = \"\xC3\xA9\" ");
}

// With interval 0, a cached page is served without checking the disk again.
TEST_F(TemplateCache, IntervalZeroKeepsServingTheCachedPage) {
  const std::string page = tree.write("p.asp", "one");
  EXPECT_EQ(first_text(load_ok(page)), "one");
  tree.write("p.asp", "two");
  TempTree::set_mtime(page, 5);
  EXPECT_EQ(first_text(load_ok(page)), "one");
  // A different default language spelled with other capitals is the same key.
  EXPECT_EQ(first_text(load_ok(page, 0, "vbSCRIPT")), "one");
  // Both language spellings share one entry.
  EXPECT_EQ(state.template_cache.size(), 1u);
  // Another default code page is another key.
  EXPECT_EQ(first_text(load_ok(page, 0, "VBScript", 65001)), "two");
}

// With interval 1, each load checks the stamps of the page and every include.
TEST_F(TemplateCache, IntervalOneChecksEveryDependency) {
  const std::string page = tree.write("p.asp", "v1<!--#include file=\"i.inc\"-->");
  const std::string inc = tree.write("i.inc", "A");
  TempTree::set_mtime(page, 1000);
  TempTree::set_mtime(inc, 1000);
  EXPECT_EQ(first_text(load_ok(page, 1)), "v1A");

  const uint64_t first_hash = load_shared(page, 1)->text_hash.value;
  tree.write("i.inc", "B");
  TempTree::set_mtime_ns(inc, 1000, 500);  // edited within the same second
  // The reloaded page carries the hash of its new text, not the old one's:
  // a pooled engine parsed from the old text must not serve it.
  const std::shared_ptr<const CompiledPage> reloaded = load_shared(page, 1);
  EXPECT_EQ(first_text(*reloaded), "v1B");
  // The new hash matches the one computed from the reloaded page's own text.
  EXPECT_EQ(reloaded->text_hash.value, compute_page_text_hash(*reloaded));
  EXPECT_NE(reloaded->text_hash.value, first_hash);

  // With the page deleted, the interval-1 check fails the load even though an entry is cached.
  ASSERT_EQ(::unlink(page.c_str()), 0);
  CompiledPage out;
  std::string error;
  EXPECT_FALSE(load(page, out, error, 1));
  EXPECT_EQ(error, "failed to stat page");
}

// An include saved again within the same second as the compile is seen,
// whichever part of its stamp the save changed.
TEST_F(TemplateCache, SavesWithinOneSecondAreSeen) {
  struct Case {
    const char* name;
    // The save leaves the include's whole-second mtime at 1000, so only the part the case names
    // can reveal the change.
    std::function<void(const TempTree&, const std::string&)> save;  // writes "B" or "BB" into the include
    const char* text;
  };
  const Case cases[] = {
      {"nanoseconds_only",
       [](const TempTree& t, const std::string& inc) {
         t.write(inc, "B");
         TempTree::set_mtime_ns(t.path(inc), 1000, 500);
       },
       "v1B"},
      {"size_only",
       [](const TempTree& t, const std::string& inc) {
         t.write(inc, "BB");
         TempTree::set_mtime_ns(t.path(inc), 1000, 0);
       },
       "v1BB"},
      {"inode_only",
       [](const TempTree& t, const std::string& inc) {
         // replace gives the file a new inode while the text length and mtime match the original
         // save.
         t.replace(inc, "B");
         TempTree::set_mtime_ns(t.path(inc), 1000, 0);
       },
       "v1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own page and include, so the cases do not share cache entries.
    const std::string inc = std::string(c.name) + ".inc";
    const std::string page = tree.write(std::string(c.name) + ".asp", "v1<!--#include file=\"" + inc + "\"-->");
    tree.write(inc, "A");
    TempTree::set_mtime_ns(tree.path(inc), 1000, 0);
    EXPECT_EQ(first_text(load_ok(page, 1)), "v1A");
    const FileStamp before = TempTree::stamp(tree.path(inc));
    c.save(tree, inc);
    // Guards the case itself: the save must have changed the stamp, or the test would prove
    // nothing.
    ASSERT_NE(TempTree::stamp(tree.path(inc)), before);
    EXPECT_EQ(first_text(load_ok(page, 1)), c.text);
  }
}

TEST_F(TemplateCache, LongerIntervalsGoThroughTheTimeMemo) {
  // The memo entry's age is compared with each call's own interval: a long
  // one keeps the memoized time however slow the machine, a short one after
  // a longer sleep always refreshes it.
  const uint32_t long_interval = 60000, short_interval = 20;
  const auto past_short = std::chrono::milliseconds(short_interval + 30);
  const std::string page = tree.write("memo.asp", "old");
  TempTree::set_mtime(page, 1000);
  // This first long-interval load records the page's stamp in the memo.
  EXPECT_EQ(first_text(load_ok(page, long_interval)), "old");
  tree.write("memo.asp", "new");
  TempTree::set_mtime(page, 2000);
  EXPECT_EQ(first_text(load_ok(page, long_interval)), "old");  // memoized time still current
  std::this_thread::sleep_for(past_short);
  // The sleep outlasts the 20 ms interval, so the page is stat-ed again and its new stamp triggers
  // a rebuild.
  EXPECT_EQ(first_text(load_ok(page, short_interval)), "new");

  // Removed while cached and memoized: the last known time keeps the page.
  ASSERT_EQ(::unlink(page.c_str()), 0);
  std::this_thread::sleep_for(past_short);
  EXPECT_EQ(first_text(load_ok(page, short_interval)), "new");
}

TEST_F(TemplateCache, CapacityBoundsTheTable) {
  settings.template_cache_size = 2;
  // Three pages loaded under a capacity of 2 leave two entries.
  for (const char* name : {"p0.asp", "p1.asp", "p2.asp"}) load_ok(tree.write(name, "x"));
  EXPECT_EQ(state.template_cache.size(), 2u);

  // With both limits 0 nothing is kept and every load compiles afresh.
  settings.template_cache_size = 0;
  settings.disk_template_cache_max_files = 0;
  // Starts the zero-limit check from an empty table.
  state.template_cache.clear();
  const std::string page = tree.write("fresh.asp", "a");
  EXPECT_EQ(first_text(load_ok(page)), "a");
  tree.write("fresh.asp", "b");
  EXPECT_EQ(first_text(load_ok(page)), "b");
  EXPECT_TRUE(state.template_cache.empty());
}

TEST_F(TemplateCache, SharedPagesOutliveTheirEviction) {
  // A capacity of one entry makes the later load of b.asp push a.asp out.
  settings.template_cache_size = 1;
  const std::string a = tree.write("a.asp", "A<%= 1 %>");
  std::shared_ptr<const CompiledPage> first, again;
  std::string error;
  ASSERT_TRUE(load_compiled_page_shared(state, a, tree.root(), "VBScript", 0, 0, false, settings, first, error));
  ASSERT_TRUE(load_compiled_page_shared(state, a, tree.root(), "VBScript", 0, 0, false, settings, again, error));
  EXPECT_EQ(first.get(), again.get());  // a hit hands out the stored page itself
  // A page handed out as shared has the same content hash as a page loaded by copy.
  EXPECT_EQ(first->content_hash, load_ok(a).content_hash);

  load_ok(tree.write("b.asp", "B"));  // evicts a.asp
  ASSERT_EQ(state.template_cache.size(), 1u);
  // The caller's shared_ptr keeps the evicted page alive, with its chunks intact.
  EXPECT_EQ(first->chunks.size(), 2u);
  EXPECT_EQ(first->chunks[0].text, "A");
  // A missing page fails the shared load too, with the same message as the copying loader.
  EXPECT_FALSE(load_compiled_page_shared(state, tree.path("gone.asp"), tree.root(), "VBScript", 0, 0, false,
                                         settings, first, error));
  EXPECT_EQ(error, "failed to stat page");
}

TEST_F(TemplateCache, RootedIncludesStayUnderThePageFolderWithoutAnApplicationRoot) {
  tree.write("site/top.inc", "site-level");
  const std::string page = tree.write("site/p.asp", "<!--#include file=\"/top.inc\"-->");
  CompiledPage out;
  std::string error;
  // The application root is empty, so "/top.inc" resolves under the page's own folder, site/.
  ASSERT_TRUE(load_compiled_page(state, page, "", "VBScript", 0, 0, false, settings, out, error)) << error;
  EXPECT_EQ(first_text(out), "site-level");
  ASSERT_EQ(out.dependencies.size(), 2u);
  // The include is recorded as a dependency at its resolved path.
  EXPECT_EQ(out.dependencies[1].path, tree.path("site") + "/top.inc");
}

TEST_F(TemplateCache, FailedCompileStoresNothingAndReportsTheCompiler) {
  const std::string page = tree.write("bad.asp", "<% x");
  CompiledPage out;
  std::string error;
  EXPECT_FALSE(load(page, out, error));
  // The compiler's error comes back as "path:line: message".
  EXPECT_EQ(error, page + ":1: unterminated ASP block");
  EXPECT_TRUE(state.template_cache.empty());
  // A missing page gives the stat error, not a compiler error.
  EXPECT_FALSE(load(tree.path("none.asp"), out, error));
  EXPECT_EQ(error, "failed to stat page");
}

// Four threads each make 40 loads with interval 2. Thread t loads page (t + i) % 5 at step i, so
// threads overlap on pages while only two fit in the table.
TEST_F(TemplateCache, ConcurrentLoadsEachGetTheirOwnPage) {
  // Eviction, disk writes and the folder trim all race here.
  settings.template_cache_size = 2;
  settings.disk_template_cache_max_files = 3;
  settings.disk_template_cache_directory = tree.path("cache");
  std::vector<std::string> pages;
  for (const char* name : {"c0.asp", "c1.asp", "c2.asp", "c3.asp", "c4.asp"})
    pages.push_back(tree.write(name, std::string("page ") + name));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const size_t which = static_cast<size_t>(t + i) % pages.size();
        CompiledPage page;
        std::string error;
        // A load counts as wrong if it fails or if its text is not "page " plus its own file name.
        if (!load(pages[which], page, error, 2) ||
            first_text(page) != "page " + pages[which].substr(pages[which].rfind('/') + 1))
          ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Once every thread has finished, the table still holds at most 2 entries.
  EXPECT_LE(state.template_cache.size(), 2u);
}

TEST(StatMemo, AnswersAndEmptiesWhenFull) {
  TempTree tree;
  FileStamp stamp;
  // A missing path is reported as false with interval 0 and with a nonzero interval.
  EXPECT_FALSE(stat_file_cached(tree.path("missing"), 0, stamp));
  EXPECT_FALSE(stat_file_cached(tree.path("missing"), 1000, stamp));
  const std::string file = tree.write("f", "xyz");
  TempTree::set_mtime_ns(file, 42, 7);
  ASSERT_TRUE(stat_file_cached(file, 0, stamp));
  // 42 s plus 7 ns is 42000000007 ns.
  EXPECT_EQ(stamp.mtime_ns, 42000000007);
  EXPECT_EQ(stamp.size, 3);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(stamp.inode, static_cast<uint64_t>(st.st_ino));

  // Fill the memo with new paths until it holds its bound; the next new path
  // empties it first.
  std::string last;
  // The loop ends as soon as the memo is full, so entries left by earlier calls are counted too.
  // It never runs more than capacity + 1 times.
  for (size_t i = 0; i <= kStatMemoCapacity && stat_memo_size() < kStatMemoCapacity; ++i) {
    last = tree.write("m/" + std::to_string(i), "");
    ASSERT_TRUE(stat_file_cached(last, 100000, stamp));
  }
  ASSERT_EQ(stat_memo_size(), kStatMemoCapacity);
  // One new path beyond the bound clears the memo before adding itself, so one entry remains.
  ASSERT_TRUE(stat_file_cached(tree.write("one-more", ""), 100000, stamp));
  EXPECT_EQ(stat_memo_size(), 1u);
}

}  // namespace
}  // namespace ombrisa
