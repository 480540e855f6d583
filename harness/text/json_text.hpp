// Text of any bytes as a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// `bytes` as a quoted JSON string. JSON text is UTF-8, so bytes that are not
// valid UTF-8 become U+FFFD, as in the console report; quotes, backslashes
// and every control character (NUL and ESC among them) are escaped.
std::string json_string(std::string_view bytes);

}  // namespace harness
