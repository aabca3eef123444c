#pragma once

// The application object every target needs (image plugins, fonts, the
// offscreen platform), made once by the first call, in a private home and
// data folder so that no run reads or writes a real user's settings.
void ensureFuzzApplication();

// Stops the run when the picture reader beside the target cannot decode a
// small picture (made by the first call of ensureFuzzApplication).
void requireWorkingPictureReader();
