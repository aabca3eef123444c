#pragma once

class QIODevice;

// Whether the PNG file at the device's position is whole and sound as its
// reader reads it: every chunk's checksum holds, its header comes first
// and is one the reader takes, a palette comes before the pixels that need
// it, and the pixel data inflates to every row the header tells, each row
// with a filter the reader knows. A picture whose bytes pass this and that
// still would not decode was refused for the memory it needs, not for its
// bytes. Reads the file in small pieces, whatever its size; the device is
// left anywhere.
bool storedPngIsSound(QIODevice *device);
