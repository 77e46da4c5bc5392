#pragma once

// koravex --add-account NAME --role operator|supervisor|administrator: adds a personal account
// without a window (the first administrator, scripted set-up). The password is read twice from
// standard input. Exit codes: 0 added, 1 refused or failed, 2 bad arguments.
namespace AccountCommand {
int main(int argc, char **argv);
}
