// PNG files through libpng.
#include "host/render/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qhost {
namespace {

// Converts pictures between 8-bit RGBA storage and PNG data through libpng. Writing checks the
// storage against the size, encodes into memory, then returns the bytes or puts them in a
// temporary file renamed to the target. Reading tests the signature, rewinds and decodes. A libpng
// error jumps back into encode or decode, which frees the libpng structs and returns false; the
// public functions turn that into an exception.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through longjmp; these collect its message instead of printing it.
void onError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message;
  // libpng requires that an error handler does not return. Once encode or decode has called
  // setjmp, this lands there.
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// libpng delivers the file in pieces, in order; the io pointer is the string that encode passed to
// png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void flushNothing(png_structp) {}

// Encodes the rows into `bytes`; false with `error` set when libpng failed. Kept free of
// objects with destructors, since libpng leaves it by longjmp.
bool encode(std::string* bytes, const Image& image, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 at first; a later libpng error resumes here with a nonzero value. png and info
  // are not reassigned after this point, so both are still valid to destroy.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "out of memory";
    return false;
  }
  png_set_write_fn(png, bytes, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixel(0, y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool decode(std::FILE* f, Image& image, std::string& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error.empty()) error = "out of memory";
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // Together these bring each colour type to four bytes per pixel: palettes and low bit depths
  // expand, 16-bit channels drop to 8, gray becomes RGB, and pictures without alpha get 0xFF.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Must precede png_read_update_info. An interlaced file needs 7 passes, another 1.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  // Widening before multiplying matters: 30000 x 20000 pixels need 2,400,000,000 bytes, more than
  // a 32-bit int holds.
  image.rgba.resize(4 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  // Each pass refines the same rows, so they must keep what earlier passes stored.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < image.height; ++y)
      png_read_row(png, const_cast<png_bytep>(image.pixel(0, y)), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Throws std::invalid_argument, starting with `what`, for a picture whose storage does not
// match its size.
void checkImage(const Image& image, const std::string& what) {
  if (image.width <= 0 || image.height <= 0)
    throw std::invalid_argument(what + ": the picture is empty");
  // encode reads width * 4 bytes per row without a check of its own; a 2x3 picture must hold
  // exactly 24 bytes.
  if (image.rgba.size() != 4 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    throw std::invalid_argument(what + ": pixel storage does not match " +
                                std::to_string(image.width) + "x" + std::to_string(image.height));
}

}  // namespace

std::string encodePng(const Image& image) {
  checkImage(image, "cannot encode a PNG");
  std::string bytes, error;
  if (!encode(&bytes, image, error)) throw std::runtime_error("cannot encode a PNG: " + error);
  return bytes;
}

void writePng(const std::string& path, const Image& image) {
  checkImage(image, "cannot write " + path);
  std::string bytes, error;
  // Encoding finishes before a file is created, so a libpng failure leaves the disk untouched.
  if (!encode(&bytes, image, error))
    throw std::runtime_error("cannot write " + path + ": " + error);
  const std::string tmp = path + ".tmp";
  {
    File f(std::fopen(tmp.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot write " + path + ": cannot create " + tmp);
    // fwrite may only fill a buffer; flushing here brings out a full disk before the rename.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
        std::fflush(f.get()) != 0 || std::ferror(f.get())) {
      f.reset();
      std::remove(tmp.c_str());
      throw std::runtime_error("cannot write " + path + ": write error");
    }
  }
  // The block above has closed the file by now, so the rename sees the complete data.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path + ": cannot rename " + tmp);
  }
}

Image readPng(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) throw std::runtime_error("cannot read " + path + ": cannot open the file");
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, f.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0)
    throw std::runtime_error("cannot read " + path + ": not a PNG file");
  // decode hands libpng the stream from its start, including the signature just read.
  std::rewind(f.get());
  Image image;
  std::string error;
  if (!decode(f.get(), image, error))
    throw std::runtime_error("cannot read " + path + ": " + error);
  return image;
}

}  // namespace qhost
