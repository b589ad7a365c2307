// MD5 (RFC 1321) and SHA-1 (FIPS 180-1), written here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plix {

std::array<uint8_t, 16> md5_digest(const uint8_t* data, size_t size);
std::array<uint8_t, 20> sha1_digest(const uint8_t* data, size_t size);

}  // namespace plix
