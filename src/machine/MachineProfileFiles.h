#pragma once

#include <QString>

struct AdvanceConfigProperties;
struct ConfigProperties;

// The machine profile's two files in the shared data folder. Both are
// QDataStream data at Qt 5.15's defaults (big-endian, 64-bit doubles) with no
// header. Every call opens the file again, so one dialog's write is what the
// next reader sees. They report by their result only; callers word failures.

QString configPropertiesPath(); // "configProperties.txt"
QString advanceConfigPath();    // "advanceConfig.log"

// Fills the record from the file; false (record untouched) for a null record
// or a file that cannot be opened. A file that ends early still reads, as far
// as it goes: older versions stopped after the five doubles.
bool readConfigProperties(ConfigProperties *config);
// Replaces the file whole; false, the old file kept, on any failure.
bool writeConfigProperties(const ConfigProperties &config);
// The stored profile's model id; 1 without a readable file or known model.
int storedMachineModel();

// Fills the record only from a whole file whose twelve motion limits are all
// above 0; otherwise false and the record untouched.
bool readAdvanceConfig(AdvanceConfigProperties *config);
// Replaces the file whole; false, the old file kept, on any failure.
bool writeAdvanceConfig(const AdvanceConfigProperties &config);
