// The console window's own ways while varo runs.
//
// In the classic Windows console a click starts a selection (QuickEdit), and
// while a selection stands every write to the console waits, until Esc or
// Enter. A player who once clicked into varo's window would hold up whatever
// writes there; varo turns QuickEdit off for its console (selecting stays
// in the window menu, Edit > Mark) and puts the mode back when it ends.
// Nothing happens where input is no Windows console.
#pragma once

namespace iopublisher {

// Turns QuickEdit off for the console whose input handle is `input` (a
// HANDLE; standard input when null), keeping its other modes, and puts the
// mode it found back whenever varo ends: through process::EndNow, Ctrl-C,
// Ctrl-Break, or the window being closed. Once per run.
void KeepClicksFromHoldingTheConsole(void* input = nullptr);

// Puts the mode back as KeepClicksFromHoldingTheConsole found it; nothing
// when that changed nothing. Safe to call more than once.
void RestoreConsoleMode();

}  // namespace iopublisher
