#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {
namespace {

// Compiles every entry point with glslang's HLSL front end, which checks syntax, types and
// semantics (the renderer compiles the same text for Direct3D 11 at run time).
TEST(ShaderTest, EntryPointsCompile) {
  std::string_view src = ShaderSource();
  ASSERT_FALSE(src.empty());
  if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "glslangValidator is not installed";
  }
  auto dir =
      std::filesystem::temp_directory_path() /
      ("vantu_gpu_shader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  auto path = dir / "shader.hlsl";
  std::ofstream(path, std::ios::binary) << src;
  struct {
    const char* stage;
    const char* entry;
  } entries[] = {
      {"vert", "vs"}, {"frag", "ps"}, {"vert", "passvs"}, {"frag", "downps"}, {"frag", "blurps"}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    std::string cmd = std::string("glslangValidator -D -V --target-env vulkan1.0 -S ") + e.stage +
                      " -e " + e.entry + " -o " + (dir / "out.spv").string() + " " + path.string() +
                      " > " + (dir / "log.txt").string() + " 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream log(dir / "log.txt");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << text;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantu::gpu
