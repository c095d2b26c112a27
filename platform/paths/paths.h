// paths - where the program is, and where the system's fixed Windows paths land.
//
// The system names files after its own executable ("own path with another
// extension") and writes a few files at fixed Windows paths (the engine log
// "c:\dbglog.txt", the protocol log "C:\LPT.TXT"). Those fixed paths are mapped
// into one data folder; MILL_DATA_DIR moves it (tests point it at a
// temporary folder).
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string exe_path();  // full path of the running program (/proc/self/exe)
std::string exe_dir();   // its folder, without a trailing slash
std::string exe_name();  // its file name

// Replaces (or adds) the extension of the last path component only; ext is
// given without the dot ("cfg"). A dot in a folder name does not count.
std::string replace_extension(std::string_view path, std::string_view ext);

// The data folder for the fixed Windows paths, created on first use.
std::string data_dir();

// Maps a fixed Windows path ("c:\dbglog.txt", "C:\LPT.TXT") into data_dir():
// the drive is dropped, backslashes become folder separators.
std::string map_windows_path(std::string_view windows_path);

std::string join_path(std::string_view dir, std::string_view name);

}  // namespace plat
