// Places the text track of an MP4 file that ffmpeg has written, in place.
#ifndef MP4_TEXT_H
#define MP4_TEXT_H

#include <string>

// Turns the file's 3GPP text track (mov_text) off by default and moves its text to the top of the frame: the
// track is marked not enabled, so that players show it only when asked, and its sample description (tx3g)
// puts the text centred at the top of a box `band_h` pixels high across the `w`-pixel-wide frame. Only those
// fields change, in place. Null when done; otherwise what went wrong, in a few words.
const char *place_text_track(const std::string &path, int w, int band_h);

#endif
