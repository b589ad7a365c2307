// The settings table against the table of docs/settings.md and against the
// values the host really starts from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/src/host_config.h"
#include "host/src/settings_table.h"
#include "host_fixture.h"

namespace {

// Strips only spaces, not tabs, from both ends, so "  `A` " becomes "`A`"; a cell of nothing but
// spaces gives "" instead of a bad substr range.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Drops every backtick anywhere in the text, so a default cell written as "`8080`" compares as
// "8080".
std::string without_backticks(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '`') out += c;
  return out;
}

// Name -> default cell of every row of the "## Settings" table of `path`; a
// row naming several settings gives each the same default.
std::map<std::string, std::string> documented_settings(const char* path) {
  // A file that cannot be opened makes the first getline fail, and the map comes back empty; each
  // test's first assertion reports that.
  std::ifstream file(path);
  std::map<std::string, std::string> rows;
  std::string line;
  bool in_section = false;
  while (std::getline(file, line)) {
    // Every "## " heading switches the section, on only for exactly "## Settings", so rows of
    // later tables are skipped; a "### " heading does not start with "## " and leaves the section
    // open.
    if (line.rfind("## ", 0) == 0) {
      in_section = line == "## Settings";
      continue;
    }
    // Only rows whose first cell starts with a backtick are settings, which skips the table's
    // header and "|---|" separator rows.
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // The leading "|" is cut first, so cells[0] is the names cell and cells[1] the default cell.
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() < 2) continue;
    const std::string& names = cells[0];
    // Walks backtick pairs: for "`A`, `B`" the first pair is at 0 and 2 and gives A, the search
    // then resumes at 3, finds 5 and 7 and gives B; an unpaired last backtick ends the walk.
    for (size_t at = names.find('`'); at != std::string::npos; at = names.find('`', at)) {
      const size_t end = names.find('`', at + 1);
      if (end == std::string::npos) break;
      // A name listed in a later row overwrites the default from an earlier one.
      rows[names.substr(at + 1, end - at - 1)] = without_backticks(cells[1]);
      at = end + 1;
    }
  }
  return rows;
}

// The table may follow a default with a note in parentheses.
bool documented_default_matches(const std::string& cell, const std::string& code) {
  // "8" matches "8" and "8 (one per CPU)", but not "80", because the note must follow a blank and
  // an opening parenthesis.
  return cell == code || cell.rfind(code + " (", 0) == 0;
}

// Checks both directions: each code row must be documented with its default, and each documented
// name must exist in the code.
TEST(SettingsTable, EveryRowIsInTheSettingsDocWithItsDefaultAndNoOther) {
  const std::map<std::string, std::string> documented = documented_settings(HALV_SETTINGS_DOC_FILE);
  // More than ten rows are required, so an empty map from a missing file or a renamed heading
  // fails here instead of passing vacuously.
  ASSERT_GT(documented.size(), 10u) << "the settings table of docs/settings.md was not found";
  for (const SettingRow& row : settings_table()) {
    const auto it = documented.find(row.name);
    if (it == documented.end()) {
      ADD_FAILURE() << row.name << " is missing from the settings table of docs/settings.md";
      continue;
    }
    EXPECT_TRUE(documented_default_matches(it->second, setting_default_text(row)))
        << row.name << ": docs/settings.md says \"" << it->second << "\", the code \"" << setting_default_text(row)
        << "\"";
  }
  // A row documented in docs/settings.md but gone from settings_table() fails here.
  for (const auto& [name, cell] : documented)
    EXPECT_NE(find_setting(name.c_str()), nullptr)
        << name << " is in docs/settings.md but not in the settings table";
}

// The README's short table names the settings a newcomer meets first: each
// row with the default the code starts from.
TEST(SettingsTable, TheReadmesShortTableHasTheCodesDefaults) {
  // The README is read with the same parser and checked only from the README's side, so it may
  // list a subset of the settings.
  const std::map<std::string, std::string> documented = documented_settings(HALV_README_FILE);
  ASSERT_FALSE(documented.empty()) << "the README's settings table was not found";
  for (const auto& [name, cell] : documented) {
    const SettingRow* row = find_setting(name.c_str());
    if (!row) {
      ADD_FAILURE() << name << " is in the README but not in the settings table";
      continue;
    }
    EXPECT_TRUE(documented_default_matches(cell, setting_default_text(*row)))
        << name << ": the README says \"" << cell << "\", the code \"" << setting_default_text(*row) << "\"";
  }
}

// The storage size each fixed-size kind writes; kinds that the test's switch handles in its own
// cases never come here, and any other kind gets 0, which fails unless its row size is also 0.
size_t field_size_of(SettingKind kind) {
  switch (kind) {
    case SettingKind::Switch:
    case SettingKind::SwitchAlso:
      return sizeof(bool);
    case SettingKind::Port:
      return sizeof(uint16_t);
    case SettingKind::OptIn:
    case SettingKind::Tristate:
    case SettingKind::Number:
    case SettingKind::PositiveNumber:
      return sizeof(uint32_t);
    case SettingKind::ByteCount:
      return sizeof(uint64_t);
    case SettingKind::Text:
      return sizeof(const char*);
    default:
      return 0;  // checked by the caller
  }
}

// A row's kind decides how its field is written: a field of another size
// would be overrun.
TEST(SettingsTable, EachFieldFitsItsKind) {
  for (const SettingRow& row : settings_table()) {
    SCOPED_TRACE(row.name);
    switch (row.kind) {
      // These rows own no HostConfig field and must be read through their read_by function
      // instead.
      case SettingKind::ReadByLayer:
        EXPECT_EQ(row.offset, kNoField);
        ASSERT_NE(row.read_by, nullptr);
        break;
      case SettingKind::Folder:
        EXPECT_EQ(row.offset, kNoField);
        break;
      // For a 32-bit field a bound of at most 1ULL << 32 keeps every accepted value, which lies
      // below the bound, within uint32_t; a bound above 1 leaves at least the value 1 acceptable.
      case SettingKind::PositiveBelow:
        EXPECT_TRUE(row.size == sizeof(uint32_t) || row.size == sizeof(uint64_t));
        EXPECT_GT(row.bound, 1u);
        EXPECT_LE(row.bound, row.size == sizeof(uint32_t) ? 1ULL << 32 : UINT64_MAX);
        break;
      case SettingKind::Address:
      case SettingKind::FileName:
      case SettingKind::StaticExtensions:
      case SettingKind::PageExtensions:
      case SettingKind::Methods:
        // Text kinds are stored as character arrays in the config, so only a lower limit on their
        // size is checked.
        EXPECT_GE(row.size, 16u);  // a character array
        break;
      default:
        EXPECT_EQ(row.size, field_size_of(row.kind));
    }
    // The field must lie wholly inside HostConfig: with offset 40 and size 8 the struct needs at
    // least 48 bytes.
    if (row.offset != kNoField) {
      EXPECT_LE(row.offset + row.size, sizeof(HostConfig));
    }
  }
}

TEST(SettingsTable, DefaultsAreTheValuesTheHostStartsFrom) {
  HostConfig config{};
  // The defaults the host starts from are written into a zeroed config; each row's printed field
  // value must equal its documented default text.
  host_config_defaults(&config);
  for (const SettingRow& row : settings_table()) {
    if (row.offset == kNoField) continue;
    // For this row the comparison uses the count host_worker_threads derives from the config, not
    // the raw field's text.
    if (std::strcmp(row.name, "HALVERN_WORKER_THREADS") == 0) {
      EXPECT_EQ(std::to_string(host_worker_threads(&config)), setting_default_text(row)) << row.name;
      continue;
    }
    EXPECT_EQ(setting_value_text(&config, row), setting_default_text(row)) << row.name;
  }
}

// The sleep switch reaches the runtime's configuration, on only for a clear yes.
TEST(SettingsTable, SleepSwitchIsOnOnlyForAnOnWord) {
  struct Case {
    const char* text;  // null: unset
    uint32_t on;
  } cases[] = {{nullptr, 0}, {"", 0},  {"1", 1},   {" On ", 1}, {"YES", 1},
               {"true", 1},  {"2", 0}, {"off", 0}, {"onn", 0},  {"enabled", 0}};
  // The temporary directory serves as HALVERN_DOCROOT, so the configuration read can finish with
  // Run in every case.
  host_test::TempDir root;
  for (const Case& c : cases) {
    const std::string label = c.text ? std::string("\"") + c.text + "\"" : "unset";
    // The parser of opt-in words is checked directly first: " On " and "YES" count as on, while
    // "2", "onn" and "enabled" do not.
    EXPECT_EQ(env_opt_in_value(c.text), c.on == 1) << label;
    setenv("HALVERN_DOCROOT", root.path.c_str(), 1);
    if (c.text)
      setenv("OMBRISA_ENABLE_SLEEP_SWITCH", c.text, 1);
    else
      unsetenv("OMBRISA_ENABLE_SLEEP_SWITCH");
    // argv needs writable char arrays; one argument, the program name, means no command-line
    // settings.
    char program[] = "halv";
    char* argv[] = {program, nullptr};
    // Both of the reader's output streams go to /dev/null, so its messages stay out of the test
    // log.
    FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    HostConfig config{};
    EXPECT_EQ(host_read_configuration(1, argv, &config, nullptr, sink, sink), ConfigVerdict::Run) << label;
    std::fclose(sink);
    EXPECT_EQ(config.execution_config.enable_sleep_switch, c.on) << label;
  }
  // The variables are removed so that later tests in the same process do not inherit them.
  unsetenv("OMBRISA_ENABLE_SLEEP_SWITCH");
  unsetenv("HALVERN_DOCROOT");
}

}  // namespace
