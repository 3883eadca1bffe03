// RGBA pictures and their PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

// An 8-bit RGBA picture, rows from top to bottom, pixels from left to right: the pixel at
// column x of row y starts at rgba[4 * (y * width + x)].
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // The four channels of pixel (x, y). Precondition: 0 <= x < width, 0 <= y < height.
  const uint8_t* pixel(int x, int y) const {
    return rgba.data() +
           4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
};

// Writes `image` as an 8-bit RGBA PNG file. The file is written under a temporary name and
// renamed, so a failed write leaves no partial picture. Throws std::invalid_argument for an
// empty image or one whose pixel storage does not match its size, and std::runtime_error
// naming the path when the file cannot be written.
void writePng(const std::string& path, const Image& image);

// The bytes of `image` as an 8-bit RGBA PNG file. Throws std::invalid_argument as writePng
// does, std::runtime_error when libpng fails.
std::string encodePng(const Image& image);

// Reads a PNG file (any bit depth and colour type) as 8-bit RGBA. Throws std::runtime_error
// naming the path when the file cannot be opened or is not a readable PNG.
Image readPng(const std::string& path);

}  // namespace qhost
