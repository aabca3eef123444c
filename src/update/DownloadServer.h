#pragma once

#include <QString>

// The base address of the maker's download server, without a trailing "/":
// the "update/server" setting when it holds an https address, else the
// address the program was built with.
QString downloadServerBase();
