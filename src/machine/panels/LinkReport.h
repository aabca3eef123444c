#pragma once

#include <QString>

// What the connection popover tells about one link.
struct LinkReport
{
    int link = 0;  // 0 Port, 1 WiFi, 2 Ethernet
    int state = 0; // the connection dots' state
    QString title;
    QString status;
    QString connection; // address and port, or the serial port; may be empty
    QString problem;
    QString advice;
    QString details;
    bool hasProblem = false;
    bool isConnected = false;
};
