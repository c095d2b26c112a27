// simmachine - one machine and one wiring for the life of the process,
// owned here and torn down in the reverse order of their start.
#include "morvik/shell/simmachine.h"

#include <memory>
#include <string>

#include "morvik/core/debuglog.h"
#include "platform/ftd2xx/simcontroller.h"
#include "platform/machine/machine.h"
#include "platform/nt/control.h"
#include "platform/pc/pc.h"

namespace {

std::unique_ptr<machine::Machine> g_machine;
std::unique_ptr<machine::LptWiring> g_wiring;
std::unique_ptr<ftd2xx::SimController> g_controller;
constexpr std::uint32_t kControllerLocation = 0x0211;

}  // namespace

void SimMachineStart(const char* engine_cfg) {
  if (g_machine) return;
  const std::string ini = machine::default_config_path();
  machine::MachineConfig config = machine::default_config();
  std::string error;
  if (!machine::load_config(ini, config, &error))
    DebugPrint("SimMachineStart: %s: %s\n", ini.c_str(), error.c_str());
  g_machine = std::make_unique<machine::Machine>(config);
  g_wiring =
      std::make_unique<machine::LptWiring>(*g_machine, machine::read_lpt_pin_map(engine_cfg));
  pc::attach_lpt(g_wiring.get());
  // The USB motor controller on the same machine, wired as FTDIHARDWARE
  // says; it is there whichever back end the engine chose.
  g_controller = std::make_unique<ftd2xx::SimController>(*g_machine, ftd2xx::read_usb_pin_map(engine_cfg));
  ftd2xx::plug(g_controller.get(), kControllerLocation, "VM000001", "Velmiro USB Motor Controller");
  pc::start_real_time();
  DebugPrint("SimMachineStart: simulated machine on the parallel port and the USB controller, real time\n");
}

void SimMachineStop() {
  nt::shutdown();
  if (pc::real_time()) pc::stop_real_time();
  pc::attach_lpt(nullptr);
  ftd2xx::unplug(kControllerLocation);
  g_controller.reset();
  g_wiring.reset();
  g_machine.reset();
}
