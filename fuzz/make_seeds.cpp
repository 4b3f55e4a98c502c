// Writes the seed corpora of the fuzz targets, made by the fixture writer:
// make_seeds FOLDER writes FOLDER/<target>/seed-N for every target.
#include <filesystem>
#include <iostream>

#include "fixtures/seeds.h"
#include "support/scratch.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds FOLDER" << std::endl;
    return 2;
  }
  for (const auto& [target, seeds] : fixtures::FuzzSeeds()) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
      testing_support::WriteFile(folder / ("seed-" + std::to_string(i)), seeds[i]);
    }
  }
  return 0;
}
