#pragma once
// The main loop and the command dispatch of MainWindow.

// Ends the main loop when set: by Exit and by a close request for MainWindow. The start
// sequence clears it.
extern bool quitRequested;

// Runs until quitRequested or a termination request (every inner polling loop of the program
// also ends when terminationRequested() is true), dispatching each polled event: a selection change of the file list
// to the player's feedback, pointer moves to the hover help, a right-button release to the
// context menu, MainWindow's commands to dispatchMainCommand and the context menu's items, the
// viewer's repaint requests to the viewer.
void runMainLoop();
// The command dispatch of MainWindow: closes the viewer, then acts on the id (one pass of the
// main loop for a ControlCommand from MainWindow).
void dispatchMainCommand(int id);
