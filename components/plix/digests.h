// MD5 (RFC 1321) and SHA-1 (FIPS 180-1), written here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plix {

std::array<uint8_t, 16> md5_digest(const uint8_t* data, size_t size);

// SHA-1 runs on the CPU's SHA instructions where the processor has them, else
// portably; tests name a path to hold both against the same digests.
enum class Sha1Path { Best, Portable, Hardware };
bool sha1_hardware_available();
std::array<uint8_t, 20> sha1_digest(const uint8_t* data, size_t size, Sha1Path path = Sha1Path::Best);

}  // namespace plix
