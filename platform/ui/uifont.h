// uifont - the font the programs' forms are laid out for.
#pragma once

namespace plat::ui {

// Sets it for the whole application; each program calls it right after
// creating its QApplication, and the widget tests' main does the same, so
// tests and pictures see what the user sees.
void use_program_font();

}  // namespace plat::ui
