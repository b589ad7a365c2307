// File names found as classic's case-insensitive disks find them. A page, an
// include or global.asa named with another letter case than the file on disk
// ("Header.asp" for header.asp) is found when its folder holds exactly one
// entry of that name without regard to ASCII case; two or more, or none, is
// "not found". Folder listings are kept process-wide and checked against the
// folder's stamp as the template cache checks pages, so that a flood of
// requests for names that do not exist reads each folder once; the listings
// kept are bounded in folders and names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrisa {

// At most this many folders and names are kept: a listing that would pass
// either bound makes room by dropping others.
constexpr size_t kNameListingFolders = 1024;
constexpr size_t kNameListingNames = size_t{1} << 18;
// A folder with more entries than this is kept as "too large": names in it
// are found only as spelled.
constexpr size_t kNameListingFolderEntries = size_t{1} << 16;

// The one entry of `folder` whose name equals `name` without regard to ASCII
// case: true with that entry's spelling in `found`. False when none does, two
// or more do, or the folder cannot be read. A kept listing is checked against
// the folder's stamp (time to the nanosecond, size, inode) at the reload
// interval: 0 never, 1 at every call, n at most once per n milliseconds.
bool match_entry_case(const std::string& folder, std::string_view name, uint32_t interval_ms, std::string& found);

// The path with every component that does not exist as spelled replaced by
// its folder's one match (above); "." and ".." are never matched. True with
// the path in `out`, which has the same length; false when a component has
// no single match or cannot be looked at.
bool match_path_case(const std::string& path, uint32_t interval_ms, std::string& out);

// A path that names nothing as spelled becomes its spelling on disk when
// match_path_case finds one; otherwise it stays as it is. False when a folder
// on the way could not be read for want of descriptors or memory, which says
// nothing of whether the file is there.
bool take_spelling_on_disk(std::string& path, uint32_t interval_ms);

// Folders kept, and folder reads since the process started (for tests).
size_t name_listing_folders();
uint64_t name_listing_reads();

}  // namespace ombrisa
