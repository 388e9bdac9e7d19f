// The shader text, embedded in the program at build time.
#include "embed/vantu_gpu_embed_gen.h"
#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {

std::string_view ShaderSource() {
  const auto* f = embedded::FindEmbeddedFile("shader.hlsl");
  return f ? f->data : std::string_view();
}

}  // namespace vantu::gpu
