#pragma once

// `koravex --verify`, for a site's nightly job: checks the audit trail with the site key and the
// checkpoints of the data folder, without a window. Standard error gets the number of entries and
// the first broken one; the exit code is 0 intact, 1 broken, 2 when it cannot be checked (no
// database, unreadable, or entries whose keyed hash needs the key that is not at hand).
namespace VerifyCommand {
enum Exit { Intact = 0, Broken = 1, CannotCheck = 2 };
int main(int argc, char **argv);
}
