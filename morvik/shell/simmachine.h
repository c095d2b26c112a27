// simmachine - the machine behind the engine on this platform: the PC model
// in real time with the simulated milling machine on its parallel port.
//
// The engine finds no PC hardware here; its stream driver programs the PC
// model, and the model's parallel port is wired to the simulated machine.
// The machine's dimensions come from "machine.ini" beside the engine (the
// defaults work without it); its wiring is the pin map of the engine's own
// LPTHARDWARE section, so the machine is wired as the engine believes. The
// simulated USB motor controller hangs on the same machine, wired by the
// FTDIHARDWARE section.
#pragma once

// Builds the machine, attaches its wiring to the port and starts real time.
// A bad machine.ini is logged and the defaults stand for what it got wrong.
void SimMachineStart(const char* engine_cfg);
// Stops every driver and handle of the kernel stand-in (so no driver tick
// outlives the engine), then real time, then detaches the machine.
// Harmless when nothing was started.
void SimMachineStop();
