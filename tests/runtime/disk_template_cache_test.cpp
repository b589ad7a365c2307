/*
 * Tests the disk cache of compiled pages. On a miss, load_compiled_page compiles the page with its
 * includes and writes a text file. The file holds a magic line, the source path, one dep line per
 * file with mtime in nanoseconds, size and inode, then a blank line and the expanded source. A
 * later load in a fresh TemplateCacheState uses that file only when it parses, names the same
 * source and passes the freshness check. With interval 0 that check compares the stored source
 * against a fresh expansion; with interval 1 it compares the stored stamps. Misses rewrite the
 * file, unsafe files and folders are not used, and a file cap trims old entries.
 */
#include "runtime/disk_template_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "compiler/page_test_support.h"

namespace ombrisa {
namespace {

using test_support::TempTree;

class DiskTemplateCache : public ::testing::Test {
protected:
  // Fixed mtimes of 1000 s and 2000 s make the stamps written to the cache file predictable: 1000
  // s appears as 1000000000000 ns.
  DiskTemplateCache() {
    settings.disk_template_cache_directory = tree.path("cache");
    // The page's include directive is expanded inline, so the cached source ends with the
    // include's text in place of the directive.
    page_path = tree.write("site/p.asp", "<%@ language=VBScript %>\nhi <%= 1 %>\n<!--#include file=\"i.inc\"-->");
    inc_path = tree.write("site/i.inc", "<% x = 1 %>");
    TempTree::set_mtime(page_path, 1000);
    TempTree::set_mtime(inc_path, 2000);
  }

  // "dep=" path, tab, the file's current stamp, line feed.
  static std::string dep_line(const std::string& path) {
    std::string line = "dep=" + path + "\t";
    append_file_stamp(line, TempTree::stamp(path));
    return line + "\n";
  }
  // The same with one part of the stamp changed.
  static std::string dep_line_with(const std::string& path, FileStamp stamp) {
    std::string line = "dep=" + path + "\t";
    append_file_stamp(line, stamp);
    return line + "\n";
  }

  std::string key(const std::string& path) const {
    // Code page 0 and the site folder match what load_fresh passes, so the computed file name is
    // the one the loader writes.
    return build_template_cache_key(path, "VBScript", 0, tree.path("site"), false);
  }
  std::string cache_file(const std::string& path) const {
    return disk_template_cache_file_path(settings.disk_template_cache_directory, key(path));
  }

  // Loads through a fresh runtime state; reports whether the disk file was
  // used (a hit writes nothing, so the runtime's write index stays empty).
  bool load_fresh(const std::string& path, CompiledPage& page, uint32_t interval = 0) {
    // A new mutex and state per call leave no in-memory entry from an earlier load, so only the
    // disk file can make the load a hit.
    std::mutex mutex;
    TemplateCacheState state(mutex);
    std::string error;
    EXPECT_TRUE(
        load_compiled_page(state, path, tree.path("site"), "VBScript", 0, interval, false, settings, page, error))
        << error;
    return state.disk_template_cache_index.empty();
  }

  static std::vector<std::string> cache_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempTree tree;
  TemplateCacheSettings settings;
  std::string page_path, inc_path;
};

TEST_F(DiskTemplateCache, WritesAFileAndAnotherRuntimeReadsItBack) {
  CompiledPage compiled;
  // The first load finds no file, so it compiles and writes one; false means the write index
  // gained an entry.
  EXPECT_FALSE(load_fresh(page_path, compiled));

  const std::string file = cache_file(page_path);
  EXPECT_EQ(file,
            tree.path("cache") + "/ombrisa_tpl_" + format_page_hash(compute_page_key(key(page_path))) + ".cache");
  const FileStamp inc = TempTree::stamp(inc_path);
  // The include's dep line reads 2000000000000 ns and size 11, the byte length of "<% x = 1 %>";
  // the empty line ends the header.
  EXPECT_EQ(TempTree::read(file),
            "OMBRISA_DISK_TEMPLATE_CACHE_V2\n"
            "source=" +
                page_path +
                "\n"
                "dep_count=2\n"
                "dep=" +
                page_path + "\t1000000000000\t" + std::to_string(TempTree::stamp(page_path).size) + "\t" +
                std::to_string(TempTree::stamp(page_path).inode) +
                "\n"
                "dep=" +
                inc_path + "\t2000000000000\t11\t" + std::to_string(inc.inode) +
                "\n"
                "\n"
                "<%@ language=VBScript %>\nhi <%= 1 %>\n<% x = 1 %>");
  // The file must be readable and writable by its owner only, and the folder the loader created
  // accessible to its owner only.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(tree.path("cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  CompiledPage from_disk;
  // Interval 1 makes the loader compare the stored stamps, which still match, so this load is a
  // hit.
  EXPECT_TRUE(load_fresh(page_path, from_disk, 1));
  EXPECT_EQ(from_disk.content_hash, compiled.content_hash);
  EXPECT_EQ(from_disk.dependencies, compiled.dependencies);
  EXPECT_EQ(from_disk.language, compiled.language);
  EXPECT_EQ(from_disk.code_page, compiled.code_page);
  EXPECT_EQ(from_disk.named_item_mask, compiled.named_item_mask);
  {
    // The page read back carries the hash of its text for the engine pool.
    std::mutex mutex;
    TemplateCacheState state(mutex);
    std::shared_ptr<const CompiledPage> shared;
    std::string error;
    ASSERT_TRUE(load_compiled_page_shared(state, page_path, tree.path("site"), "VBScript", 0, 1, false, settings,
                                          shared, error))
        << error;
    EXPECT_TRUE(state.disk_template_cache_index.empty());  // read from the disk file
    EXPECT_EQ(shared->text_hash.value, compute_page_text_hash(compiled));
  }
  // Chunks read back from disk must equal freshly compiled ones in kind, text and origins.
  ASSERT_EQ(from_disk.chunks.size(), compiled.chunks.size());
  for (size_t i = 0; i < compiled.chunks.size(); ++i) {
    EXPECT_EQ(from_disk.chunks[i].kind, compiled.chunks[i].kind);
    EXPECT_EQ(from_disk.chunks[i].text, compiled.chunks[i].text);
    EXPECT_EQ(from_disk.chunks[i].origins, compiled.chunks[i].origins);
  }
}

TEST_F(DiskTemplateCache, MalformedOrStaleFilesAreMisses) {
  CompiledPage page;
  load_fresh(page_path, page);
  const std::string file = cache_file(page_path);
  const std::string good = TempTree::read(file);
  const std::string source = good.substr(good.find("\n\n") + 2);
  const std::string magic = "OMBRISA_DISK_TEMPLATE_CACHE_V2\n";
  const std::string deps = dep_line(page_path) + dep_line(inc_path);
  const FileStamp inc = TempTree::stamp(inc_path);
  // A header whose page dep line is current, for the cases that vary only the include's line.
  const std::string head = magic + "source=" + page_path + "\n" + dep_line(page_path);
  struct Case {
    const char* name;
    std::string content;
    uint32_t interval;
    bool hit;
  };
  // Rows with interval 0 skip the stamp check, so a blank stamp is a hit there but a miss at
  // interval 1. A dep_count that disagrees with the dep lines does not matter. CRLF line ends, a
  // missing or foreign source line, a stamp with fewer than three fields or a non-numeric time all
  // make the file a miss.
  const Case cases[] = {
      {"the file as written", good, 1, true},
      {"wrong dep_count is ignored", magic + "source=" + page_path + "\ndep_count=9\n" + deps + "\n" + source, 1,
       true},
      {"no magic line", good.substr(1), 0, false},
      {"first version's file",
       "OMBRISA_DISK_TEMPLATE_CACHE_V1\nsource=" + page_path + "\ndep=" + page_path + "\t1000\ndep=" + inc_path +
           "\t2000\n\n" + source,
       0, false},
      {"header never ends", magic + "source=" + page_path + "\n" + deps, 0, false},
      {"CRLF lines", magic + "source=" + page_path + "\r\n" + deps + "\r\n" + source, 0, false},
      {"another page's source", magic + "source=/other.asp\n" + deps + "\n" + source, 0, false},
      {"no source line", magic + deps + "\n" + source, 0, false},
      {"dep without a tab", magic + "source=" + page_path + "\ndep=" + page_path + "\n\n" + source, 0, false},
      {"dep with a time only", magic + "source=" + page_path + "\ndep=" + page_path + "\t1000\n\n" + source, 0,
       false},
      {"dep with a bad time", magic + "source=" + page_path + "\ndep=" + page_path + "\t10x\t1\t2\n\n" + source, 0,
       false},
      {"empty stamp checked", magic + "source=" + page_path + "\ndep=" + page_path + "\t\t\t\n\n" + source, 1,
       false},
      {"empty stamp unchecked", magic + "source=" + page_path + "\ndep=" + page_path + "\t\t\t\n\n" + source, 0,
       true},
      {"stale second", head + dep_line_with(inc_path, {1999000000000, inc.size, inc.inode}) + "\n" + source, 1,
       false},
      {"stale nanoseconds", head + dep_line_with(inc_path, {inc.mtime_ns + 1, inc.size, inc.inode}) + "\n" + source,
       1, false},
      {"stale size", head + dep_line_with(inc_path, {inc.mtime_ns, inc.size + 1, inc.inode}) + "\n" + source, 1,
       false},
      {"stale inode", head + dep_line_with(inc_path, {inc.mtime_ns, inc.size, inc.inode + 1}) + "\n" + source, 1,
       false},
      {"source differs from a fresh expansion", magic + "source=" + page_path + "\n" + deps + "\nhi", 0, false},
      {"stored directives that do not parse", magic + "source=" + page_path + "\n" + deps + "\n<%@ bad=1 %>", 0,
       false},
      {"empty file", "", 0, false},
  };
  for (const Case& c : cases) {
    tree.write("cache/" + std::filesystem::path(file).filename().string(), c.content);
    CompiledPage out;
    EXPECT_EQ(load_fresh(page_path, out, c.interval), c.hit) << c.name;
    EXPECT_EQ(out.chunks.size(), page.chunks.size()) << c.name;
    // After a miss the loader rewrites the file, which must then equal the good file again.
    if (!c.hit) {
      EXPECT_EQ(TempTree::read(file), good) << c.name << ": a miss rewrites the file";
    }
  }
}

TEST_F(DiskTemplateCache, ChangedIncludeIsAMissWithIntervalZero) {
  CompiledPage page;
  load_fresh(page_path, page);
  // "<% x = 2 %>" has the same 11 bytes and the mtime is set back to 2000 s, so only the text
  // differs; at interval 0 the fresh expansion tells them apart.
  tree.write("site/i.inc", "<% x = 2 %>");
  TempTree::set_mtime(inc_path, 2000);
  EXPECT_FALSE(load_fresh(page_path, page, 0));
  EXPECT_NE(TempTree::read(cache_file(page_path)).find("<% x = 2 %>"), std::string::npos);
}

TEST_F(DiskTemplateCache, UnsafeFolderOrFileIsNotUsed) {
  CompiledPage page;
  load_fresh(page_path, page);
  const std::string file = cache_file(page_path);

  // A cache file that is a symbolic link is not followed; the rewrite puts a
  // regular file in its place.
  const std::string elsewhere = tree.write("elsewhere.cache", TempTree::read(file));
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
  // The load misses instead of reading through the link, and lstat shows the rewrite left a
  // regular file.
  EXPECT_FALSE(load_fresh(page_path, page));
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A folder others can write to, or a link to a folder, is not written to.
  const std::string shared = tree.path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  // chmod after mkdir because the process umask can clear bits of the mode mkdir is given.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(::symlink(tree.path("cache").c_str(), tree.path("link").c_str()), 0);
  // A world-writable folder, a link to the cache folder and a folder whose parent is missing all
  // refuse creation; the page is still served each time.
  for (const std::string& folder : {shared, tree.path("link"), tree.path("missing/parent")}) {
    settings.disk_template_cache_directory = folder;
    EXPECT_FALSE(create_disk_template_cache_directory(folder)) << folder;
    CompiledPage served;
    load_fresh(page_path, served);
    EXPECT_EQ(served.chunks.size(), page.chunks.size()) << folder;
  }
  EXPECT_TRUE(cache_names(shared).empty());
  EXPECT_EQ(cache_names(tree.path("cache")).size(), 1u);

  // A setting of separators only has no cache file at all.
  settings.disk_template_cache_directory = " //\\ ";
  // The folder setting holds only spaces and separators, so no cache file path is formed and the
  // page is compiled without one.
  EXPECT_EQ(cache_file(page_path), "");
  CompiledPage served;
  load_fresh(page_path, served);
  EXPECT_EQ(served.chunks.size(), page.chunks.size());
}

TEST_F(DiskTemplateCache, WritesAreTrimmedToTheCap) {
  settings.disk_template_cache_max_files = 2;
  const std::string folder = tree.path("cache");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Foreign files of the folder's own pattern are pruned by age; others stay.
  for (int i = 0; i < 3; ++i) {
    // Upper-case ".CACHE" still matches the cache suffix, so these three oldest files, with mtimes
    // 100 to 102, are pruned first.
    const std::string old = tree.write("cache/ombrisa_tpl_old" + std::to_string(i) + ".CACHE", "x");
    TempTree::set_mtime(old, 100 + i);
  }
  tree.write("cache/notes.txt", "keep");
  // notes.txt lacks the suffix and ".tmp" is not ".cache", so both survive the trim.
  tree.write("cache/ombrisa_tpl_x.tmp", "keep");

  std::mutex mutex;
  TemplateCacheState state(mutex);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    const std::string page = tree.write("site/q" + std::to_string(i) + ".asp", "q");
    CompiledPage out;
    std::string error;
    ASSERT_TRUE(load_compiled_page(state, page, tree.path("site"), "VBScript", 0, 0, false, settings, out, error));
    files.push_back(cache_file(page));
  }
  // With a cap of 2, three writes numbered 1 to 3 leave the index holding files[1] and files[2];
  // files[0], the oldest, is dropped along with its file.
  EXPECT_EQ(state.disk_template_cache_index.size(), 2u);
  EXPECT_EQ(state.disk_template_cache_index.count(files[0]), 0u);
  EXPECT_EQ(state.disk_template_cache_index.at(files[2]), 3u);
  std::vector<std::string> expected = {"notes.txt", "ombrisa_tpl_x.tmp", std::filesystem::path(files[1]).filename(),
                                       std::filesystem::path(files[2]).filename()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cache_names(folder), expected);

  // A second write of one key keeps one index entry with its newer number.
  trim_disk_template_cache_index(state, files[2], folder + "/", 2);
  EXPECT_EQ(state.disk_template_cache_index.size(), 2u);
  EXPECT_EQ(state.disk_template_cache_index.at(files[2]), 4u);
}

TEST(DiskTemplateCacheFile, ParsesDependencyLines) {
  const std::string magic = "OMBRISA_DISK_TEMPLATE_CACHE_V2\n";
  DiskCacheParse parsed;
  // The last source= line wins and unknown keys are skipped. A dep path may hold a tab, since the
  // final three tab fields are the stamp. A leading space before a number is accepted, and a time
  // too large for the field becomes LLONG_MAX.
  ASSERT_TRUE(
      parse_disk_template_cache_file(magic + "source=a\nsource=/p\nother=1\ndep=x\ty\t 5\t6\t7\ndep=z\t-7\t0\t0\n"
                                             "dep=big\t99999999999999999999\t1\t2\n\nbody\n",
                                     parsed));
  EXPECT_EQ(parsed.source_path, "/p");
  EXPECT_EQ(parsed.deps, (FileDeps{{"x\ty", {5, 6, 7}}, {"z", {-7, 0, 0}}, {"big", {LLONG_MAX, 1, 2}}}));
  EXPECT_EQ(parsed.source, "body\n");
  // An empty dep, a dep with one field and a number with a trailing space each fail the parse.
  EXPECT_FALSE(parse_disk_template_cache_file(magic + "dep=\n\n", parsed));
  EXPECT_FALSE(parse_disk_template_cache_file(magic + "dep=a\t5\n\n", parsed));
  EXPECT_FALSE(parse_disk_template_cache_file(magic + "dep=a\t5 \t1\t2\n\n", parsed));
  // The suffix test ignores case and needs the dot.
  EXPECT_TRUE(has_cache_file_suffix("X.CaChE"));
  EXPECT_FALSE(has_cache_file_suffix("cache"));
}

}  // namespace
}  // namespace ombrisa
