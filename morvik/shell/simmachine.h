// simmachine - the machine behind the engine on this platform: the PC model
// in real time with the simulated milling machine on its parallel port.
//
// The engine finds no PC hardware here; its stream driver programs the PC
// model, and the model's parallel port is wired to the simulated machine.
// The machine, its wiring included, is what "machine.ini" beside the engine
// says (the defaults describe the machine the factory configuration drives),
// never what the engine's configuration believes: a configuration that does
// not match the machine moves it wrong. The simulated USB motor controller
// hangs on the same machine through its own connector. A person operates the
// machine's switches through millsim-input while the engine runs.
#pragma once

// Builds the machine, attaches its wiring to the port, starts real time and
// the input channel, and logs the machine as built. A bad machine.ini is
// logged and the defaults stand for what it got wrong.
void SimMachineStart(const char* engine_cfg);
// Stops every driver and handle of the kernel stand-in (so no driver tick
// outlives the engine), then real time, then detaches the machine.
// Harmless when nothing was started.
void SimMachineStop();
