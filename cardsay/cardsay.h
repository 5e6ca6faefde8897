// cardsay: plays a voice file on the Sound Blaster card through CTVDSK.DRV and deletes it.
#pragma once

/// Plays the open voice file through the initialised driver and waits for its end.
void OutputFile(const char* szFilename);
/// Returns once the driver's status word is 0.
void PlayVoiceInBkgnd();
/// Prints the driver's error number and the DOS error behind it, if any.
void ShowError();

int cardsay_main(int argc, char** argv);
