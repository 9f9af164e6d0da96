// Packs the UI's build folder into the program: velmar_pack_assets <build folder> <output .cpp>
// The Licences dialog's texts go into a table of their own, made once the program's libraries
// are known: velmar_pack_assets --licences <folder> <output .cpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "web_packer.hpp"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  fmt::print(stderr, "velmar_pack_assets: {}\n", message);
  return 1;
}

// The licence texts wait for the program's libraries, and the program's link waits for them:
// quality 9 packs their 1.2 MB in a tenth of a second, 11 in 2.5 s for a tenth less.
constexpr int LICENCE_QUALITY = 9;

// q11 is slow on the large fonts: one file per thread.
std::vector<velmar::tools::WebFile> compress_all(const std::vector<velmar::tools::WebFile>& files,
                                                 int quality = 11) {
  std::vector<velmar::tools::WebFile> out(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      out[i] = {files[i].path, velmar::tools::brotli_compress(files[i].bytes, quality)};
    }
  };
  const unsigned count = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
  for (auto& worker : workers) worker.join();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool licences = argc == 4 && std::string_view(argv[1]) == "--licences";
  if (argc != 3 && !licences) {
    return fail("usage: velmar_pack_assets [--licences] <UI build folder> <output .cpp>");
  }
  const fs::path folder = argv[licences ? 2 : 1];
  const fs::path output = argv[licences ? 3 : 2];
  std::error_code ignored;
  // No stale table survives a refused build.
  fs::remove(output, ignored);

  auto files = velmar::tools::read_build_folder(folder);
  if (!files) return fail(files.error());
  std::string source;
  if (licences) {
    if (files->empty()) return fail(fmt::format("refusing to pack {}: it holds no licence texts", folder.string()));
    source = velmar::tools::licence_table_source(compress_all(*files, LICENCE_QUALITY));
  } else {
    auto prepared = velmar::tools::prepare_build(std::move(*files));
    if (!prepared) return fail(fmt::format("refusing to pack {}: {}", folder.string(), prepared.error()));
    source = velmar::tools::table_source(compress_all(*prepared));
  }
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", temporary.string()));
  }
  std::error_code error;
  fs::rename(temporary, output, error);
  if (error) return fail(fmt::format("cannot write {}: {}", output.string(), error.message()));
  return 0;
}
