// tessal_module - the one symbol the driver module file Tessal.sys exports.
//
// The service manager loads the module and looks its entry point up by name;
// everything else in the module stays hidden, so a program that also links
// the driver's code for its tests never sees two copies collide.
#include "lptsys/tessal.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                        PUNICODE_STRING registry_path) {
  return tessal::DriverEntry(driver, registry_path);
}
