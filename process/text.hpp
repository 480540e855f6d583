// The base layer's lossy UTF-8 decoding (base/utf8.hpp) under the names by
// which selftest/hostile_expect.cpp still reaches it; it goes with that use.
#pragma once

#include "base/utf8.hpp"

namespace process {

using base::decode_utf8_lossy;
using base::is_valid_utf8;

}  // namespace process
