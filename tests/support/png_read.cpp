/*
 * Decodes PNG bytes held in memory to one grey byte per pixel, using a copy of stb_image compiled
 * with internal linkage.
 */
#include "support/png_read.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace nd::testing {

std::optional<DecodedPng> DecodePng(const std::string& bytes) {
  DecodedPng png;
  // The final 1 asks for grey output, while png.channels still receives the count stored in the
  // file.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &png.width, &png.height,
                                          &png.channels, 1);
  if (!pixels) return std::nullopt;
  png.grey.assign(pixels, pixels + png.width * png.height);
  // The pixels belong to stb_image, so they are copied before this.
  stbi_image_free(pixels);
  return png;
}

}  // namespace nd::testing
