#include "loader/loadermain.h"

#include <QApplication>
#include <cstdlib>
#include <string>

#include "loader/launcher.h"
#include "loader/splash.h"
#include "platform/ui/beacon.h"
#include "platform/ui/uifont.h"

int LauncherMain(int argc, char** argv) {
  // The programs and the launcher find one another in one runtime folder.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string runtime = plat::ui::runtime_dir();
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  QApplication app(argc, argv);
  plat::ui::use_program_font();  // the font the windows are laid out for
  TLauncherActions actions;
  actions.exists = [](const char* c) { return plat::ui::beacon_exists(QString::fromLatin1(c)); };
  actions.show = [](const char* c) { plat::ui::beacon_show(QString::fromLatin1(c)); };
  actions.start = [](const char* command) { StartProgram(command); };
  if (!LaunchPrograms(actions)) return 0;
  TSplash splash(SplashPicture());
  QObject::connect(&splash, &TSplash::finished, &app, &QCoreApplication::quit);
  splash.show();
  app.exec();
  return 0;
}
