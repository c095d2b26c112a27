// Helpers shared by the fuzz targets: a scratch folder per process (removed
// at exit) for the targets that go through files, and the check that turns a
// broken invariant into a finding.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Aborts with the condition's text, so libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                                 \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    // In memory where there is such a folder: saves fsync, and fsync on a disk
    // would set the pace.
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base = ::access(shm.c_str(), W_OK) == 0 ? shm : std::filesystem::temp_directory_path();
    // Folders of runs that ended on a finding (no exit handlers ran).
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("mill_fuzz_", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 10, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(e.path(), ec);
    }
    std::filesystem::path d = base / ("mill_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return d;
  }();
  return dir;
}

inline std::string ScratchFile(const char* name) { return (ScratchDir() / name).string(); }

// Writes bytes to a scratch file and returns its path.
inline std::string WriteScratch(const char* name, const void* data, size_t size) {
  const std::string path = ScratchFile(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  return path;
}

inline bool Finite(double v) { return std::isfinite(v); }

}  // namespace fuzz
