// progdir - the folder of the files that lie beside the operator program.
//
// The tap tables, templates, online-data settings and PCB attributes are found
// in the program's own folder. Every such path is formed from ProgramDir(), so
// a test points the whole program at a temporary folder with SetProgramDir.
#pragma once

#include <string>
#include <string_view>

// The program's folder, without a trailing separator.
std::string ProgramDir();
// Replaces the program folder; an empty path restores the real one.
void SetProgramDir(std::string_view dir);
// ProgramDir() joined with a file or folder name.
std::string ProgramFile(std::string_view name);
