// DOS names over the host's directories.
//
// "\" and "/" both separate components; "X:" maps to the directory in
// DOOR_DRIVE_X (a drive without a mapping is "path not found", 3); a name that
// begins with "/" is a host path; a name that begins with "\" is relative to
// the root of the current drive (the mapped drive holding the current
// directory, else the directory the door was started in); any other name is
// relative to the current directory. A component that does not exist under
// its exact name is looked up case-insensitively; a new file gets the name as
// given. ".." goes up one component but, as on DOS, never above the root of
// its drive: the mapped drive's directory for a name with a drive letter or
// one that begins with "\", and for a name without either the root of the
// current drive. A host path keeps the host's own meaning of "..".
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Translates a DOS name to a host path. On failure returns false and sets err
// (3 for an unmapped drive). `for_create` resolves all but the last component
// case-insensitively and keeps the last as given when no file of that name
// exists in any letter case.
bool resolve_name(const std::string& dos_name, std::string& host_path,
                  std::uint16_t& err, bool for_create = false);

// Current drive and directory, as DOS would report it: "C:\PCB" when the
// directory lies under a mapped drive, otherwise the host path.
std::string current_directory();
bool change_directory(const std::string& dos_dir, std::uint16_t& err);
// The directory the door was started in (captured at first use).
const std::string& start_directory();

}  // namespace platform
