#pragma once

// Column positions of table "value": many readers address the record table by position.
namespace ValueColumn {
enum : int {
    SerialMac = 0,
    User = 1,
    Plan = 2,
    Program = 3,
    Location = 4,
    Surface = 5,
    Result = 6,
    Rlu = 7,
    Lower = 8,
    Upper = 9,
    Time = 10,
    Date = 11,
    Notes = 12,
};
}
