// simmachine - one machine and one wiring for the life of the process,
// owned here and torn down in the reverse order of their start.
#include "morvik/shell/simmachine.h"

#include <memory>
#include <mutex>
#include <string>

#include "morvik/core/debuglog.h"
#include "platform/ftd2xx/simcontroller.h"
#include "platform/machine/inputs.h"
#include "platform/machine/machine.h"
#include "platform/nt/control.h"
#include "platform/pc/pc.h"

namespace {

// Also the mark that a start has run. The wiring and the controller are built on this object, so
// it is created first and reset last.
std::unique_ptr<machine::Machine> g_machine;
std::unique_ptr<machine::LptWiring> g_wiring;
std::unique_ptr<ftd2xx::SimController> g_controller;
std::unique_ptr<machine::InputServer> g_inputs;
std::mutex g_inputs_mutex;  // the channel's thread against the targets
// Holds a plain pointer to the machine, so it is usable only while g_machine lives.
machine::InputTargets g_targets;
constexpr std::uint32_t kControllerLocation = 0x0211;

}  // namespace

void SimMachineStart(const char*) {
  // A second start changes nothing until SimMachineStop has reset the machine.
  if (g_machine) return;
  const std::string ini = machine::default_config_path();
  machine::MachineConfig config = machine::default_config();
  std::string error;
  // A failed load is logged and the start goes on with config, which was filled with the defaults
  // beforehand.
  if (!machine::load_config(ini, config, &error))
    DebugPrint("SimMachineStart: %s: %s\n", ini.c_str(), error.c_str());
  for (const std::string& line : machine::describe(config))
    DebugPrint("SimMachineStart: machine %s\n", line.c_str());
  g_machine = std::make_unique<machine::Machine>(config);
  g_wiring = std::make_unique<machine::LptWiring>(*g_machine, config.lpt);
  pc::attach_lpt(g_wiring.get());
  // The USB motor controller on the same machine; it is there whichever
  // back end the engine chose.
  g_controller = std::make_unique<ftd2xx::SimController>(*g_machine, ftd2xx::UsbPinMap(config.usb));
  ftd2xx::plug(g_controller.get(), kControllerLocation, "VM000001", "Velmiro USB Motor Controller");
  pc::start_real_time();

  // Filled before the server starts, because its callback reads the targets on another thread. No
  // lock is needed yet.
  g_targets = machine::InputTargets{g_machine.get(), [](std::uint32_t keys) { g_controller->set_keys(keys); }, 0};
  g_inputs = std::make_unique<machine::InputServer>();
  const std::string sock = machine::input_socket_path();
  if (g_inputs->start(sock, [](std::string_view line) {
        std::lock_guard<std::mutex> g(g_inputs_mutex);
        const std::string reply = machine::apply_input(g_targets, line);
        // A string_view need not end in a null, hence the explicit length.
        DebugPrint("SimMachineStart: input \"%.*s\": %s\n", int(line.size()), line.data(), reply.c_str());
        return reply;
      }, &error)) {
    DebugPrint("SimMachineStart: switches by hand: millsim-input (%s)\n", sock.c_str());
  } else {
    // Losing the input channel is not fatal: the machine keeps running without hand-operated
    // switches.
    DebugPrint("SimMachineStart: no input channel: %s\n", error.c_str());
    g_inputs.reset();
  }
  DebugPrint("SimMachineStart: simulated machine on the parallel port and the USB controller, real time\n");
}

// The input channel goes first, since its handler reaches the machine and the controller through
// g_targets.
void SimMachineStop() {
  if (g_inputs) g_inputs->stop();
  g_inputs.reset();
  nt::shutdown();
  if (pc::real_time()) pc::stop_real_time();
  // The port must let go of the wiring before the wiring is destroyed; likewise the controller is
  // unplugged before its reset.
  pc::attach_lpt(nullptr);
  ftd2xx::unplug(kControllerLocation);
  g_controller.reset();
  g_wiring.reset();
  g_machine.reset();
}
