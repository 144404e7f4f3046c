#pragma once

// The answer of a WebDAV PROPFIND (a 207 multistatus in XML), read into entries. The parser is
// expat with namespace processing: elements are matched by namespace and name, whatever prefix
// the server chose, and nothing from outside (DTDs, external entities) is ever fetched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

struct DavEntry {
    std::string href;  // as sent, percent-decoded path ("/dav/qingluan/a.zip")
    std::string name;  // the last path segment, decoded ("a.zip"); "" for the listed folder
    bool is_dir = false;
    std::uint64_t size = 0;
    std::string etag;           // with its quotes, as the server sent it (for If-Match)
    std::string last_modified;  // the HTTP date text
    std::string content_type;
};

// Entries of the multistatus, those with a 2xx propstat; nullopt when the body is no
// multistatus at all. `base_path` (the decoded path of the listed collection) marks the folder
// itself: its entry gets an empty name.
[[nodiscard]] std::optional<std::vector<DavEntry>> parse_propfind(std::string_view xml,
                                                                  std::string_view base_path);

// "%E5%A4%87" -> the bytes; "+" stays "+"; a malformed escape stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view s);
// Each byte outside the unreserved set and "/" as %XX.
[[nodiscard]] std::string percent_encode_path(std::string_view s);

}  // namespace ql
