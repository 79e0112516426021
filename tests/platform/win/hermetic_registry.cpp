// Tests that do not make a registry of their own see an empty one, never the user's.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
struct NoUserRegistry {
  NoUserRegistry() {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("win-tests-no-registry-" + std::to_string(::getpid())) / "registry.reg")
                           .string();
    ::setenv("WIN_REGISTRY_FILE", path.c_str(), 1);
  }
} no_user_registry;
}  // namespace
