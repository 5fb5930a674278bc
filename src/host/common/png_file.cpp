/*
 * Unpacks the emulated adapter's one-bit video memory into a byte per pixel, encodes pixels as a
 * PNG held in memory, and passes the finished bytes to WriteWholeFile. The destination is thus
 * touched only once the encoding has succeeded.
 */
#include "host/common/png_file.hpp"

#include "host/common/output_file.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace nd::host {

GreyImage ScreenPicture(const std::array<uint8_t, pc::kVideoBytes>& video) {
  GreyImage image{640, 200, std::vector<uint8_t>(640 * 200)};
  for (int y = 0; y < 200; ++y) {
    // Even rows start at offset 0 and odd ones at 8192, 80 bytes a row: row 3 begins at 8192 + 80
    // = 8272.
    int row = 8192 * (y % 2) + 80 * (y / 2);
    for (int x = 0; x < 640; ++x) {
      bool lit = video[row + x / 8] & (0x80 >> (x % 8));
      image.pixels[y * 640 + x] = lit ? 255 : 0;
    }
  }
  return image;
}

std::string EncodePng(int width, int height, int channels, const uint8_t* pixels) {
  std::string bytes;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
  };
  // Rows are packed without padding. When encoding fails the callback never runs, and the empty
  // string tells WritePng.
  stbi_write_png_to_func(append, &bytes, width, height, channels, pixels, width * channels);
  return bytes;
}

bool WritePng(const std::string& path, const GreyImage& image, std::string* error) {
  std::string png = EncodePng(image.width, image.height, 1, image.pixels.data());
  std::string failure =
      png.empty() ? path + ": the picture cannot be encoded" : WriteWholeFile(path, png);
  if (error) *error = failure;
  return failure.empty();
}

}  // namespace nd::host
