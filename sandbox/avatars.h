// Author pictures, made at start: a 48x48 pattern per name, encoded as PNG (zlib) or JPEG
// (libjpeg).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

constexpr int kAvatarSize = 48;

// RGB pixels (3 bytes each, rows top to bottom) of a symmetric block pattern derived from `seed`.
std::vector<std::uint8_t> avatarPixels(std::string_view seed, int size = kAvatarSize);

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);
std::string encodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb,
                       int quality = 85);

}  // namespace sandbox
