#pragma once

#include <functional>

class QLineEdit;
struct AdvanceConfigProperties;

// One editable value of the advanced configuration: its number field, the
// range the field holds it to, and how the value is read from and written
// into a record.
struct FieldBinding
{
    using Getter = std::function<double(const AdvanceConfigProperties &)>;
    using Setter = std::function<void(AdvanceConfigProperties &, double)>;

    QLineEdit *edit = nullptr;
    double minimum = 0;
    double maximum = 0;
    Getter get;
    Setter set;
};
