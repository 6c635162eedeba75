// A program that writes its arguments and its folder as JSON to
// <root>/child-args.json (whole, by a rename), for the tests that start it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  const char* root = std::getenv("ZRT_ROOT");
  if (!root) return 2;
  nlohmann::json j;
  j["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) j["args"].push_back(argv[i]);
  j["cwd"] = std::filesystem::current_path().string();
  auto file = std::filesystem::path(root) / "child-args.json";
  std::ofstream(file.string() + ".part") << j.dump();
  std::filesystem::rename(file.string() + ".part", file);
  return 0;
}
