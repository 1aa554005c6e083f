/*
 * Turns a name into a small picture and encodes RGB pixel buffers as PNG or JPEG. avatarPixels
 * hashes the seed with SHA-256 and uses the digest both for one foreground colour and for a 5x5
 * on/off grid mirrored left to right. encodePng and encodeJpeg take that buffer (three bytes per
 * pixel, rows top to bottom, at least width*height*3 bytes) and return the file's bytes in a
 * string. PNG is assembled here around a single zlib-compressed IDAT chunk, while JPEG is left to
 * libjpeg writing into memory.
 */
#include "avatars.h"

#include <openssl/sha.h>
#include <zlib.h>

#include <jpeglib.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace sandbox {

std::vector<std::uint8_t> avatarPixels(std::string_view seed, int size) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), hash);
  // Each channel is 64 plus a digest byte mod 160, so 64 to 223: never black and never as light as
  // the 240 grey background.
  const std::uint8_t fg[3] = {static_cast<std::uint8_t>(64 + hash[0] % 160),
                              static_cast<std::uint8_t>(64 + hash[1] % 160),
                              static_cast<std::uint8_t>(64 + hash[2] % 160)};
  const std::uint8_t bg[3] = {240, 240, 240};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  // With the default size of 48 a cell is 8 pixels, and the grid covers pixels 4 to 43, leaving a
  // 4-pixel margin on every side.
  const int cell = size / 6;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // 5x5 cells inside a margin, mirrored left to right.
      const int cx = (x - cell / 2) / cell;
      const int cy = (y - cell / 2) / cell;
      bool on = false;
      // Integer division truncates toward zero, so pixels 0 to 3 also give cx 0; the lower-bound
      // test is what keeps that margin blank.
      if (x >= cell / 2 && y >= cell / 2 && cx < 5 && cy < 5) {
        // Columns 3 and 4 reuse the bits of columns 1 and 0, so each row needs three bits, taken
        // from digest bytes 3 to 7.
        const int col = cx < 3 ? cx : 4 - cx;
        on = (hash[3 + cy] >> col) & 1;
      }
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
      for (int c = 0; c < 3; ++c) p[c] = on ? fg[c] : bg[c];
    }
  }
  return rgb;
}

namespace {

// Most significant byte first, the order PNG uses for chunk lengths, image sizes and CRCs.
void appendBigEndian(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// One PNG chunk: data length, four-letter type, data, then a CRC-32 over type and data but not the
// length; building body first lets one crc32 call cover both.
void appendChunk(std::string& out, const char* type, const std::string& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  appendBigEndian(out,
                  static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
}

// Owns one libjpeg compressor; error_exit throws instead of using libjpeg's standard handler,
// which ends the process, and the destructor releases libjpeg's state on normal return and during
// stack unwinding alike.
struct JpegCompress {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  JpegCompress() {
    info.err = jpeg_std_error(&err);
    err.error_exit = [](j_common_ptr) { throw std::runtime_error("JPEG encoding failed"); };
    jpeg_create_compress(&info);
  }
  ~JpegCompress() { jpeg_destroy_compress(&info); }
};

struct FreeBuffer {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::string raw;
  // One filter byte per row plus three per pixel: for 48x48 that is 48 * 145 = 6960 bytes.
  raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter type: none
    raw.append(reinterpret_cast<const char*>(&rgb[static_cast<std::size_t>(y) * width * 3]),
               static_cast<std::size_t>(width) * 3);
  }
  // compressBound is the worst case, so compress2 cannot run out of room; it then overwrites
  // packedLen with the bytes actually used, which the resize below keeps.
  uLongf packedLen = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedLen, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLen,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("PNG compression failed");
  }
  packed.resize(packedLen);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  appendBigEndian(header, static_cast<std::uint32_t>(width));
  appendBigEndian(header, static_cast<std::uint32_t>(height));
  header += '\x08';                // bit depth
  header += '\x02';                // colour type: RGB
  header += std::string(3, '\0');  // compression, filter, interlace
  // IHDR carries 13 bytes: width, height, then the five one-byte fields just appended.
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", std::string());
  return png;
}

std::string encodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int quality) {
  JpegCompress jpeg;
  // Our own buffer, big enough for a small picture; libjpeg only replaces it when it must grow.
  constexpr unsigned long kInitial = 64 * 1024;
  std::unique_ptr<unsigned char, FreeBuffer> initial(
      static_cast<unsigned char*>(std::malloc(kInitial)));
  if (!initial) throw std::bad_alloc();
  unsigned char* buffer = initial.get();
  unsigned long size = kInitial;
  // libjpeg writes into buffer and, if more than size bytes are needed, allocates a larger one and
  // updates both variables; after finishing, size holds the bytes written.
  jpeg_mem_dest(&jpeg.info, &buffer, &size);
  std::unique_ptr<unsigned char, FreeBuffer> grown;
  jpeg.info.image_width = static_cast<JDIMENSION>(width);
  jpeg.info.image_height = static_cast<JDIMENSION>(height);
  jpeg.info.input_components = 3;
  jpeg.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&jpeg.info);
  jpeg_set_quality(&jpeg.info, quality, TRUE);
  jpeg_start_compress(&jpeg.info, TRUE);
  while (jpeg.info.next_scanline < jpeg.info.image_height) {
    // JSAMPROW is a non-const pointer type, hence the const_cast; rows go in one at a time
    // starting at next_scanline.
    JSAMPROW row =
        const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(jpeg.info.next_scanline) * width * 3]);
    jpeg_write_scanlines(&jpeg.info, &row, 1);
  }
  jpeg_finish_compress(&jpeg.info);
  // A changed buffer pointer means libjpeg's own allocation, which grown now frees; the returned
  // string is built from the bytes before either unique_ptr releases its memory.
  if (buffer != initial.get()) grown.reset(buffer);
  return std::string(reinterpret_cast<const char*>(buffer), size);
}

}  // namespace sandbox
