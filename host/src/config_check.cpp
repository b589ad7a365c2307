/*
 * Runs `halv --check`: each step below reports what it finds on `out` and records problems in one
 * CheckReport, whose refusals alone decide the exit code. The order is unknown setting names,
 * document root, component registry (each .clsid file, then the real library load), ODBC
 * data-source files, state folder, and then the table of settings in force and a verdict.
 * host_state_folder and warn_unknown_settings are shared with a normal start, which warns where
 * the check refuses. Passwords and other values from the ODBC files are never printed; only
 * section names and driver names are.
 */
#include "host/src/config_check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/src/host_config.h"
#include "host/src/settings_table.h"
#include "httpserv/ascii.h"
#include "kel.h"
#include "kel/log_lines.h"

namespace {

// What the check found: a refusal makes the exit 1, a warning does not.
struct CheckReport {
  // Normal findings go to `out` with plain fprintf; refusals and warnings go to `err` through
  // start_line, tagged with their log priority.
  FILE* out;
  FILE* err;
  unsigned refusals = 0;
  unsigned warnings = 0;

  // An error line on `err` that makes host_check_configuration return 1.
  __attribute__((format(printf, 2, 3))) void refuse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    add(KEL_LOG_ERROR, format, args);
    va_end(args);
    ++refusals;
  }
  // A warning line on `err`; it is counted for the verdict but the check still passes.
  __attribute__((format(printf, 2, 3))) void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    add(KEL_LOG_WARNING, format, args);
    va_end(args);
    ++warnings;
  }

private:
  // The text is formatted once into `line` and passed on as "%s", so a '%' inside a path or an
  // strerror message is not read as a format a second time. A message longer than 2047 bytes is
  // cut off by vsnprintf.
  void add(int priority, const char* format, va_list args) {
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    start_line(err, priority, "%s", line);
  }
};

// For example "a.clsid" and ".clsid" both match, and "clsid" does not, because it is shorter than
// the suffix.
bool has_suffix(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Strips spaces, tabs and the '\r' of CRLF files at both ends; a line of only blanks becomes
// empty. For example " {AB} \r" gives "{AB}".
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void check_document_root(const HostConfig* config, CheckReport& report) {
  // Both read (to list the folder) and search (to reach the files) are required of the document
  // root.
  if (::access(config->docroot, R_OK | X_OK) != 0)
    report.refuse("[halvern] check: document root %s cannot be read: %s\n", config->docroot, std::strerror(errno));
  else
    std::fprintf(report.out, "document root %s\n", config->docroot);
}

// Callback for kel_load_registry_libraries; `argument` is the report handed over at the load call
// below.
void note_load_failure(const char* file, const char* message, void* argument) {
  static_cast<CheckReport*>(argument)->refuse("[halvern] check: component library %s does not load: %s\n", file,
                                              message);
}

// Each .clsid file names a class whose library ("{CLSID}.dylib") must lie
// beside it; then every library is loaded, as a start loads them.
void check_components(const HostConfig* config, CheckReport& report) {
  const char* folder = config->registry;
  if (!folder || !*folder) {
    report.refuse("[halvern] check: no component registry: REGISTRY is unset and no .clsid files lie beside halv\n");
    return;
  }
  DIR* listing = ::opendir(folder);
  if (!listing) {
    report.refuse("[halvern] check: REGISTRY folder %s cannot be read: %s\n", folder, std::strerror(errno));
    return;
  }
  std::vector<std::string> classes;
  while (const dirent* entry = ::readdir(listing))
    if (has_suffix(entry->d_name, ".clsid")) classes.push_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& file : classes) {
    std::ifstream registration(std::string(folder) + "/" + file);
    std::string clsid;
    // Only the first line is read; a file that cannot be opened or is empty yields an empty class,
    // which the next test refuses.
    std::getline(registration, clsid);
    clsid = trimmed(clsid);
    struct stat st;
    if (clsid.empty() || ::stat((std::string(folder) + "/" + clsid + ".dylib").c_str(), &st) != 0)
      report.refuse("[halvern] check: %s names the class %s, whose library %s.dylib is missing\n", file.c_str(),
                    clsid.c_str(), clsid.c_str());
  }
  // The load failures reach the report through note_load_failure, one refusal each.
  const int loaded = kel_load_registry_libraries(note_load_failure, &report);
  std::fprintf(report.out, "components %s: %zu classes, %d libraries loaded\n", folder, classes.size(), loaded);
}

// An ini file as unixODBC reads it: [section] then key = value lines.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;

IniSections read_ini(std::ifstream& file) {
  IniSections sections;
  std::string section, line;
  while (std::getline(file, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // "[]" gives an empty section name, so the keys under it are skipped like those before any
    // section.
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      // The section is created even with no keys, so a driver header alone is still a known
      // driver.
      sections[section];
      continue;
    }
    const size_t equals = line.find('=');
    if (section.empty() || equals == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, equals));
    // Keys are lower-cased, so "Driver" and "DRIVER" both land on "driver"; a repeated key keeps
    // its last value.
    for (char& c : key) c = ascii_lower(c);
    sections[section][key] = trimmed(line.substr(equals + 1));
  }
  return sections;
}

// The data sources pages can open by name: each one's driver must be one
// unixODBC knows (a section of the driver list, or a library that exists).
// A file that may hold passwords must not be readable by every local user.
// No value but a driver's name is ever written.
void check_data_source_file(const std::string& path, const IniSections& drivers, CheckReport& report) {
  struct stat st;
  // A missing data-source file is only noted on `out`; it is neither a refusal nor a warning.
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(report.out, "data sources: %s does not exist\n", path.c_str());
    return;
  }
  std::ifstream file(path);
  if (!file) {
    report.refuse("[halvern] check: data-source file %s cannot be read: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  const IniSections sources = read_ini(file);
  std::string listed;
  bool passwords = false;
  for (const auto& [name, keys] : sources) {
    // These two sections are skipped and are not listed as data sources.
    if (ascii_iequals(name.c_str(), "ODBC") || ascii_iequals(name.c_str(), "ODBC Data Sources")) continue;
    passwords = passwords || keys.count("password") || keys.count("pwd");
    const auto driver = keys.find("driver");
    const std::string driver_name = driver == keys.end() ? std::string() : driver->second;
    listed += (listed.empty() ? "" : ", ") + name + " (" + (driver_name.empty() ? "no driver" : driver_name) + ")";
    if (driver_name.empty()) {
      report.warn("[halvern] check: data source %s in %s names no driver\n", name.c_str(), path.c_str());
    } else if (driver_name[0] == '/' ? ::access(driver_name.c_str(), R_OK) != 0 : !drivers.count(driver_name)) {
      report.warn("[halvern] check: data source %s in %s names the driver %s, which is not installed\n",
                  name.c_str(), path.c_str(), driver_name.c_str());
    }
  }
  std::fprintf(report.out, "data sources %s: %s\n", path.c_str(), listed.empty() ? "none" : listed.c_str());
  // A password is warned about only when "other" users have read permission.
  if (passwords && (st.st_mode & S_IROTH))
    report.warn("[halvern] check: %s holds passwords and every local user can read it: chmod 0640 (root:halv)\n",
                path.c_str());
}

void check_data_sources(CheckReport& report) {
  const char* system_folder = std::getenv("ODBCSYSINI");
  // ODBCSYSINI moves the folder of both odbcinst.ini and odbc.ini; when it is unset or empty, /etc
  // is used.
  const std::string folder = system_folder && *system_folder ? system_folder : "/etc";
  std::ifstream driver_file(folder + "/odbcinst.ini");
  const IniSections drivers = read_ini(driver_file);
  check_data_source_file(folder + "/odbc.ini", drivers, report);
  if (const char* user_file = std::getenv("ODBCINI"); user_file && *user_file)
    check_data_source_file(user_file, drivers, report);
}

void check_state_folder(const HostConfig* config, CheckReport& report) {
  const std::string folder = host_state_folder(config);
  if (folder.empty()) {
    std::fprintf(report.out,
                 "sessions are not kept across a restart (no STATE_DIRECTORY from systemd, no HALVERN_STATE_DIR)\n");
    return;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    report.warn("[halvern] check: state folder %s does not exist: sessions will not be kept across a restart\n",
                folder.c_str());
  else
    std::fprintf(report.out, "sessions are kept across a restart in %s/sessions\n", folder.c_str());
}

}  // namespace

std::string host_state_folder(const HostConfig* config) {
  // systemd lists each StateDirectory= folder, separated by ":".
  if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd && *systemd)
    return std::string(systemd, std::strcspn(systemd, ":"));
  return config->state_dir && *config->state_dir ? config->state_dir : "";
}

void warn_unknown_settings(char* const* environment, FILE* err) {
  // Same list as the check uses, but each name is only a warning and nothing is counted.
  for (const UnknownSetting& unknown : unknown_settings(environment))
    start_line(err, KEL_LOG_WARNING, "[halvern] warning: unknown setting %s (did you mean %s?)\n",
               unknown.name.c_str(), unknown.closest);
}

int host_check_configuration(HostConfig* config, char* const* environment, FILE* out, FILE* err) {
  CheckReport report{out, err};
  // In a check, unknown names are refusals, whereas a start only warns about them.
  for (const UnknownSetting& unknown : unknown_settings(environment))
    report.refuse("[halvern] check: unknown setting %s (did you mean %s?)\n", unknown.name.c_str(), unknown.closest);
  std::fprintf(out, "halv %s: listen %s:%u (checked, not bound)\n", halv_version(), config->bind_address_text,
               config->port);
  check_document_root(config, report);
  check_components(config, report);
  check_data_sources(report);
  check_state_folder(config, report);
  std::fprintf(out, "configuration in force:\n");
  for (const SettingRow& row : settings_table()) {
    // The worker count's field holds 0 for "the default", which depends on another setting.
    const std::string value = row.offset == offsetof(HostConfig, worker_threads)
                                  ? std::to_string(host_worker_threads(config))
                                  : setting_value_text(config, row);
    std::fprintf(out, "%s=%s\n", row.name, value.c_str());
  }
  // Warnings alone never fail the check; only the refusal count chooses between the two verdict
  // lines.
  if (report.refusals == 0)
    std::fprintf(out, "check passed (%u %s)\n", report.warnings, report.warnings == 1 ? "warning" : "warnings");
  else
    start_line(err, KEL_LOG_ERROR, "[halvern] check failed (%u %s)\n", report.refusals,
               report.refusals == 1 ? "problem" : "problems");
  // Flushes `out` so the report is written completely before the caller exits with the returned
  // code.
  std::fflush(out);
  return report.refusals == 0 ? 0 : 1;
}
