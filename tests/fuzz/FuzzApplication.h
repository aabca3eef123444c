#pragma once

// The application object every target needs (image plugins, fonts, the
// offscreen platform), made once by the first call, in a private home and
// data folder so that no run reads or writes a real user's settings.
void ensureFuzzApplication();
