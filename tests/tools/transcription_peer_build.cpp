// The speech-to-text stand-in of the Studio tests, built into this folder's
// fixtures too, so the speech tools are tested against the same peer.
#include "studio/transcription_peer.cpp"
