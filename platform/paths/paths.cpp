/*
 * Resolves locations from /proc/self/exe and the environment, keeping no state between calls.
 * exe_dir and exe_name each split a fresh exe_path result, so an unreadable link reaches them as
 * an empty string. map_windows_path builds on data_dir and join_path, and both it and data_dir
 * create folders on disk as a side effect.
 */
#include "platform/paths/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace plat {
namespace {

void make_dirs(const std::string& dir) {
  // Starting at 1 skips the empty prefix before a leading slash: "/a/b" makes "/a" at i = 2, then
  // "/a/b" at i = 4. Parents must come first because mkdir creates one level only.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      ::mkdir(part.c_str(), 0755);
    }
  }
}

}  // namespace

std::string exe_path() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the length has to come from n.
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string exe_dir() {
  std::string p = exe_path();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string exe_name() {
  std::string p = exe_path();
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string replace_extension(std::string_view path, std::string_view ext) {
  std::size_t slash = path.find_last_of("/\\");
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  std::string out;
  // In "/a.b/prog" the dot (2) lies before start (5), and in ".rc" it equals start (0); both keep
  // their whole name and gain the extension.
  if (dot != std::string_view::npos && dot > start)
    out = std::string(path.substr(0, dot));
  else
    out = std::string(path);
  out += '.';
  out += ext;
  return out;
}

std::string data_dir() {
  std::string dir;
  // A variable set to an empty string counts as unset and falls through to the next choice.
  if (const char* env = std::getenv("MILL_DATA_DIR"); env && *env) {
    dir = env;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/millsys";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.local/share/millsys";
  } else {
    dir = "/tmp/millsys";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  make_dirs(dir);
  return dir;
}

std::string map_windows_path(std::string_view w) {
  if (w.size() >= 2 && w[1] == ':') w.remove_prefix(2);
  std::string rel;
  for (char c : w) rel += (c == '\\') ? '/' : c;
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  std::string full = join_path(data_dir(), rel);
  std::size_t slash = full.rfind('/');
  // Only the parent folders are made; creating the file is left to the caller.
  if (slash != std::string::npos && slash > 0) make_dirs(full.substr(0, slash));
  return full;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace plat
